/*
 * Runs the graph writer once on a database built for the call and collects the file's text and
 * what the host state recorded.
 */
#include "tests/graph/writer_run.h"

#include <gtest/gtest.h>

#include "tests/support/test_host.h"

namespace test {

void analyze_graph(function_graph& graph) { graph.analyze(); }

graph_run write_graph(const std::string& output_path, std::vector<kernel::item_record> items,
                      std::vector<kernel::function> functions, const graph_preparation& prepare) {
  kernel::ui_settings ui = quiet_ui();
  // Has to be set before ui is moved into the database below.
  ui.output_path = output_path;
  const scoped_database database(std::move(items), std::move(functions), std::move(ui));
  function_graph graph(0);
  // Only records a failure; the run goes on.
  EXPECT_TRUE(graph.has_function());
  prepare(graph);
  graph.write_gdl();
  graph.release();
  return graph_run{.contents = read_file(output_path),
                   .shown_graphs = database.state().shown_graphs,
                   .messages = database.state().messages};
}

}  // namespace test
