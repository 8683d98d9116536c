// Running the graph writer on a database built in code.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "analysis/function_graph.h"
#include "kernel/database.h"

namespace test {

// What one run of the writer left behind.
struct graph_run {
  std::string contents;  // the file's bytes ("" when there is no file)
  std::vector<std::string> shown_graphs;
  std::string messages;
};

// Readies the record for writing; analysing is what the graph command does.
using graph_preparation = std::function<void(function_graph&)>;
void analyze_graph(function_graph& graph);

// Installs the database with `output_path` as the host's temporary name,
// constructs the record of function 0, prepares it, writes the graph and
// releases the record.
graph_run write_graph(const std::string& output_path, std::vector<kernel::item_record> items,
                      std::vector<kernel::function> functions,
                      const graph_preparation& prepare = analyze_graph);

}  // namespace test
