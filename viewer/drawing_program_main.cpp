// qtrell-draw: lays a DOT graph out with Graphviz and draws it, for the
// qtrell that started it. Usage: qtrell-draw svg|png|html SUFFIX OUTPUT
// TITLE, the graph on standard input; the drawing goes to OUTPUT followed
// by SUFFIX, then is renamed OUTPUT. A failure ends it with its line last on standard error.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

#include "viewer/child_process.h"
#include "viewer/graphviz_render.h"
#include "viewer/html_page.h"
#include "viewer/whole_file.h"

namespace {

std::string draw(const std::string& dot, std::string_view format, std::string_view suffix,
                 const std::string& output_path, std::string_view title) {
  const viewer::render_output drawn = viewer::render_with_graphviz(dot, format == "png" ? "png" : "svg");
  if (!drawn.ok) return drawn.error;
  if (format == "html") return viewer::write_whole_file(output_path, suffix, viewer::html_page(drawn.data, title));
  return viewer::write_whole_file(output_path, suffix, drawn.data);
}

std::optional<std::string> standard_input() {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

int failed(const std::string& why) {
  (void)std::fprintf(stderr, "\n%s\n", why.c_str());
  return viewer::EXIT_WORK_FAILED;
}

int run(int argc, char** argv) {
  if (argc != 5) return failed("qtrell-draw: usage: qtrell-draw svg|png|html SUFFIX OUTPUT TITLE, the DOT graph on standard input");
  const std::string_view format = argv[1];
  if (format != "svg" && format != "png" && format != "html") return failed("qtrell-draw: no such format: " + std::string(format));
  try {
    const std::optional<std::string> dot = standard_input();
    if (!dot) return failed(std::string("cannot read the graph from standard input: ") + std::strerror(errno));
    const std::string failure = draw(*dot, format, argv[2], argv[3], argv[4]);
    return failure.empty() ? 0 : failed(failure);
  } catch (const std::exception& error) {
    return failed(error.what());
  } catch (...) {
    return failed("unexpected failure");
  }
}

}  // namespace

// Graphviz holds memory of its own to the end (its plug-ins and caches):
// the process ends without the work at exit that would only free it, or,
// in a sanitizer build, report it as leaked.
int main(int argc, char** argv) {
  const int status = run(argc, argv);
  (void)std::fflush(nullptr);
  std::_Exit(status);
}
