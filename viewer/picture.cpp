/*
 * Chooses how a graph becomes a file: JSON and DOT are written at once in this process, while SVG,
 * PNG and HTML go to a child process. A pending_picture holds either a finished outcome or a
 * running child, and finish() turns the child into an outcome, trying once more with faster
 * settings when the time limit runs out. Parent and child share the temporary file's suffix made
 * in start(), which lets the parent remove what an ended or failed child left.
 */
#include "viewer/picture.h"

#include <atomic>
#include <cstdio>
#include <locale>
#include <string>
#include <unistd.h>

#include "common/file_replacement.h"
#include "viewer/dot_writer.h"
#include "viewer/drawing_program.h"
#include "viewer/gdl_reader.h"
#include "viewer/graph_view.h"
#include "viewer/json_writer.h"
#include "viewer/whole_file.h"

namespace viewer {
namespace {

// What makes the temporary file's name beside the output file, one that no
// other picture of this process uses.
std::string part_suffix() {
  // The process number keeps processes apart and the counter keeps pictures within one apart, also
  // across threads: the second suffix made in process 4242 is ".part-4242-1".
  static std::atomic<unsigned> counter{0};
  return ".part-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// In the picture's own child process: the DOT text is made here, the
// layout and drawing by the drawing program that this process becomes.
std::string draw(const graph_view& view, const picture_request& request, const std::string& suffix, bool fast) {
  dot_options options;
  options.legend = true;
  if (fast) {
    options.fast_layout = true;
    options.note = "a faster layout: the full one took longer than " + seconds_text(request.layout_limit);
  }
  options.block_kinds = request.fills.empty();
  options.max_pixels = request.format == output_format::png ? PNG_MAX_PIXELS : 0;
  const drawing_job job{extension_of(request.format), suffix, request.output_path, view.title};
  return become_drawing_program(write_dot(view, options), job);
}

}  // namespace

std::optional<output_format> format_of(std::string_view path) {
  const std::size_t dot = path.find_last_of('.');
  const std::size_t slash = path.find_last_of('/');
  // A dot before the last slash belongs to a folder: "out.d/picture" has no extension, while
  // "out.d/picture.svg" has one.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return std::nullopt;
  // A file name's, not a host's text: the classic locale folds A-Z alone.
  std::string extension(path.substr(dot + 1));
  for (char& c : extension) c = std::tolower(c, std::locale::classic());
  if (extension == "svg") return output_format::svg;
  if (extension == "png") return output_format::png;
  if (extension == "html" || extension == "htm") return output_format::html;
  if (extension == "dot" || extension == "gv") return output_format::dot;
  if (extension == "json") return output_format::json;
  return std::nullopt;
}

const char* extension_of(output_format format) {
  // There is no default case, so that a compiler can warn when a new format is left out here.
  switch (format) {
    case output_format::svg: return "svg";
    case output_format::png: return "png";
    case output_format::html: return "html";
    case output_format::dot: return "dot";
    case output_format::json: return "json";
  }
  return "svg";
}

bool is_picture(output_format format) {
  return format == output_format::svg || format == output_format::png || format == output_format::html;
}

// Whole seconds are written without a fraction, others rounded to one digit: 10000 ms gives "10
// s", 2500 ms "2.5 s" and 2040 ms "2.0 s".
std::string seconds_text(std::chrono::milliseconds time) {
  const auto count = time.count();
  if (count % 1000 == 0) return std::to_string(count / 1000) + " s";
  char text[32];
  (void)std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(count) / 1000.0);
  return text;
}

// Leaves child_ empty, which is how finish() knows that there is nothing to wait for.
pending_picture pending_picture::done(picture_outcome outcome) {
  pending_picture pending;
  pending.outcome_ = std::move(outcome);
  return pending;
}

pending_picture::pending_picture(std::shared_ptr<const graph_view> view, picture_request request)
    : view_(std::move(view)), request_(std::move(request)) {
  start(false);
}

void pending_picture::start(bool fast) {
  // Each try gets a suffix of its own, so the faster one never writes to the file of the one that
  // was ended.
  const std::string suffix = part_suffix();
  part_path_ = kernel::file_replacement::temporary_path(request_.output_path, suffix);
  // The function holds copies and a share of the view instead of a pointer to this object, which
  // may be moved while the child is pending.
  child_.emplace([view = view_, request = request_, suffix, fast] { return draw(*view, request, suffix, fast); }, part_path_);
}

picture_outcome pending_picture::finish() {
  // A started picture is to be finished once: the first call empties child_ and returns its
  // outcome without keeping it in outcome_.
  if (!child_) return outcome_;
  const std::string& output = request_.output_path;
  child_result result = child_->wait(request_.layout_limit);
  child_.reset();
  bool fast = false;
  if (result.timed_out) {
    (void)std::remove(part_path_.c_str());  // what the ended child left
    // The faster try gets the full limit again, so with the default of 10 s a picture can take
    // about 20 s before it is given up. part_path_ changes here, which is why the old file is
    // removed first.
    start(fast = true);
    result = child_->wait(request_.layout_limit);
    child_.reset();
  }
  const std::string waited = seconds_text(request_.layout_limit);
  if (result.ok && fast) {
    return {picture_status::written, output + ": laid out with Graphviz's faster settings: the full layout took longer than " +
                                         waited + " (--layout-seconds to wait longer)"};
  }
  if (result.ok) return {picture_status::written, ""};
  (void)std::remove(part_path_.c_str());  // whatever a failed child left behind
  // Only the faster try can still be timed out at this point, since a first one that was has been
  // replaced above.
  if (result.timed_out) {
    return {picture_status::failed, output + ": not laid out: Graphviz took longer than " + waited +
                                        ", even with its faster settings; add --layout-seconds to wait longer, or "
                                        "write .dot or .json for the blocks"};
  }
  return {picture_status::failed, output + ": " + result.message};
}

// The order of the cases matters: JSON returns before any view is made, and the block limit is
// checked before the view so that a graph too large to draw does not cost one. DOT is exempt from
// the limit because it is not laid out.
pending_picture start_picture(const gdl_graph& graph, const picture_request& request) {
  auto written = [&](const std::string& error) {
    if (error.empty()) return pending_picture::done({picture_status::written, ""});
    return pending_picture::done({picture_status::failed, request.output_path + ": " + error});
  };
  // Data needs no layout, nor a view of all its labels.
  if (request.format == output_format::json) {
    return written(write_whole_file(request.output_path, part_suffix(),
                                    [&](const piece_sink& sink) { return write_json(graph, request.title, sink); }));
  }
  // The limit itself is still allowed: with 1600, a graph of 1600 blocks is drawn and one of 1601
  // is too large.
  if (request.format != output_format::dot && graph.nodes.size() > request.max_blocks) {
    return pending_picture::done(
        {picture_status::too_large,
         request.output_path + ": not laid out: " + std::to_string(graph.nodes.size()) + " blocks, more than " +
             std::to_string(request.max_blocks) + " (Graphviz would take long); add --max-blocks " +
             std::to_string(graph.nodes.size()) + " to lay it out anyway, or write .dot or .json"});
  }
  auto view = std::make_shared<graph_view>(make_view(graph, request.title));
  // The fills must be replaced before the view is written or handed to the child, which works from
  // it as it then stands.
  override_fills(*view, request.fills);
  if (request.format == output_format::dot) return written(write_whole_file(request.output_path, part_suffix(), write_dot(*view)));
  return pending_picture(std::move(view), request);
}

picture_outcome make_picture(const std::string& gdl_path, const picture_request& request) {
  const read_result read = read_gdl_file(gdl_path);
  if (!read.graph) return {picture_status::failed, read.error.line()};
  return start_picture(*read.graph, request).finish();
}

}  // namespace viewer
