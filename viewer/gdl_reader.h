// Reads a GDL file into a gdl_graph, or says where and why it cannot.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "viewer/gdl_graph.h"

namespace viewer {

struct read_error {
  std::string file;
  source_position position;
  std::string message;  // what was expected and what stood there instead

  // "FILE:LINE:COLUMN: MESSAGE"
  [[nodiscard]] std::string line() const;
};

struct read_result {
  std::optional<gdl_graph> graph;
  read_error error;  // when there is no graph
};

// `file_name` only names the input in an error.
read_result read_gdl(std::string_view text, std::string_view file_name);
read_result read_gdl_file(const std::string& path);

}  // namespace viewer
