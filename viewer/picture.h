// A GDL file made into a picture or a data file, its format chosen by the
// output file's extension.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "viewer/child_process.h"
#include "viewer/gdl_graph.h"
#include "viewer/graph_view.h"

namespace viewer {

enum class output_format { svg, png, html, dot, json };

// ".svg", ".png", ".html" (or ".htm"), ".dot" (or ".gv"), ".json", ignoring case.
std::optional<output_format> format_of(std::string_view path);
const char* extension_of(output_format format);
// Whether the format needs a layout (the pictures do; .dot and .json not).
bool is_picture(output_format format);

// Graphviz's layout of a function passes about five seconds near this many
// blocks (measured on real functions: 938 blocks 1.2 s, 1,477 blocks 3.0 s,
// 1,880 blocks 9.0 s, 2,657 blocks 19.5 s).
constexpr std::size_t DEFAULT_MAX_BLOCKS = 1600;
// Graphviz's time is a poor match for the block count (bash's functions:
// 591 blocks 4.2 s, 775 blocks 17 s, 1,304 blocks 147 s): a layout that
// takes longer than this is ended and a faster one tried (network simplex
// cut short: 1.6 s and 2.3 s for those two), with as long again.
constexpr std::chrono::milliseconds DEFAULT_LAYOUT_LIMIT{10000};
constexpr unsigned PNG_MAX_PIXELS = 8000;

struct picture_request {
  std::string output_path;
  output_format format = output_format::svg;
  std::optional<std::string> title;  // instead of the graph's own
  std::size_t max_blocks = DEFAULT_MAX_BLOCKS;
  // Fills by node title instead of the graph's own; the legend then leaves
  // out the block kinds, whose colours no longer tell them apart.
  std::map<std::string, rgb> fills;
  std::chrono::milliseconds layout_limit = DEFAULT_LAYOUT_LIMIT;  // zero: none
};

enum class picture_status { written, too_large, failed };

struct picture_outcome {
  picture_status status = picture_status::failed;
  std::string message;  // one line, without the program's name; when written, a note or ""
};

// "10 s", "2.5 s".
std::string seconds_text(std::chrono::milliseconds time);

// A picture on its way: laid out and drawn in a process of its own.
class pending_picture {
 public:
  static pending_picture done(picture_outcome outcome);
  pending_picture(std::shared_ptr<const graph_view> view, picture_request request);
  // Waits for the picture; a layout that takes too long is ended and the
  // faster one tried.
  picture_outcome finish();

 private:
  pending_picture() = default;
  void start(bool fast);
  std::shared_ptr<const graph_view> view_;
  picture_request request_;
  std::optional<running_child> child_;
  std::string part_path_;
  picture_outcome outcome_;
};

// Starts making the picture of `graph`; a graph of more blocks than
// request.max_blocks is not laid out. Nothing is left at the output path
// unless the picture is complete.
pending_picture start_picture(const gdl_graph& graph, const picture_request& request);

// Reads `gdl_path` and makes its picture, waiting for it.
picture_outcome make_picture(const std::string& gdl_path, const picture_request& request);

}  // namespace viewer
