// Lays a DOT graph out with Graphviz's dot and draws it, in this process.
// Graphviz keeps global state and can fail hard on a large graph: callers
// run this in a process of its own (see render_process.h).
#pragma once

#include <string>
#include <string_view>

namespace viewer {

struct render_output {
  bool ok = false;
  std::string data;   // the drawing
  std::string error;  // what Graphviz said, on one line
};

// `format` is a Graphviz output format: "svg", "png", "dot".
render_output render_with_graphviz(const std::string& dot, const char* format);

}  // namespace viewer
