/*
 * Runs a DOT text through Graphviz's reader, its dot layout and a renderer, and returns the
 * picture's bytes or one line saying which step failed. Graphviz's error messages are gathered
 * through a pointer shared by the whole process, so one render must end before another begins.
 */
#include "viewer/graphviz_render.h"

#include <gvc.h>

#include <memory>

namespace viewer {
namespace {

// Graphviz reports through a C callback; it must not throw.
std::string* collected_errors = nullptr;

// Appends, since one error can arrive in several pieces.
int collect_error(char* message) {
  if (collected_errors != nullptr && message != nullptr) *collected_errors += message;
  return 0;
}

// Keeps a failure on one line, as the drawing program's last line on standard error must hold all
// of it.
std::string one_line(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text.empty() ? "Graphviz failed without saying why" : text;
}

struct context_deleter {
  void operator()(GVC_t* gvc) const { gvFreeContext(gvc); }
};
struct graph_deleter {
  void operator()(Agraph_t* graph) const { agclose(graph); }
};

}  // namespace

render_output render_with_graphviz(const std::string& dot, const char* format) {
  render_output output;
  std::string errors;
  collected_errors = &errors;
  agseterr(AGERR);  // warnings stay unsaid; errors are collected
  agseterrf(collect_error);

  std::unique_ptr<GVC_t, context_deleter> gvc(gvContext());
  std::unique_ptr<Agraph_t, graph_deleter> graph(agmemread(dot.c_str()));
  if (!gvc || !graph) {
    output.error = "Graphviz could not read the graph: " + one_line(errors);
  } else if (gvLayout(gvc.get(), graph.get(), "dot") != 0) {
    output.error = "Graphviz could not lay the graph out: " + one_line(errors);
  } else {
    char* data = nullptr;
    unsigned int length = 0;
    if (gvRenderData(gvc.get(), graph.get(), format, &data, &length) != 0 || data == nullptr) {
      output.error = "Graphviz could not draw the graph: " + one_line(errors);
    } else if (length == 0) {  // as when a picture is larger than the image library allows
      output.error = "Graphviz drew an empty picture: " + one_line(errors);
    } else {
      // Copied by length, as PNG data can hold zero bytes, and before Graphviz's buffer is freed
      // below.
      output.data.assign(data, length);
      output.ok = true;
    }
    gvFreeRenderData(data);
    gvFreeLayout(gvc.get(), graph.get());
  }
  // Freed by hand, graph before context, while errors can still take messages; the pointer is
  // cleared after that because errors ends with this call.
  graph.reset();
  gvc.reset();
  collected_errors = nullptr;
  return output;
}

}  // namespace viewer
