#include "viewer/picture.h"

#include <atomic>
#include <cstdio>
#include <locale>
#include <string>
#include <unistd.h>

#include "viewer/dot_writer.h"
#include "viewer/drawing_program.h"
#include "viewer/gdl_reader.h"
#include "viewer/graph_view.h"
#include "viewer/json_writer.h"
#include "viewer/whole_file.h"

namespace viewer {
namespace {

// A name beside the output file that no other picture of this process uses.
std::string part_path_for(const std::string& output_path) {
  static std::atomic<unsigned> counter{0};
  return output_path + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// In the picture's own child process: the DOT text is made here, the
// layout and drawing by the drawing program that this process becomes.
std::string draw(const graph_view& view, const picture_request& request, const std::string& part_path) {
  dot_options options;
  options.legend = true;
  options.block_kinds = request.fills.empty();
  options.max_pixels = request.format == output_format::png ? PNG_MAX_PIXELS : 0;
  const drawing_job job{extension_of(request.format), part_path, request.output_path, view.title};
  return become_drawing_program(write_dot(view, options), job);
}

}  // namespace

std::optional<output_format> format_of(std::string_view path) {
  const std::size_t dot = path.find_last_of('.');
  const std::size_t slash = path.find_last_of('/');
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

pending_picture pending_picture::done(picture_outcome outcome) {
  pending_picture pending;
  pending.outcome_ = std::move(outcome);
  return pending;
}

pending_picture::pending_picture(running_child child, std::string part_path, std::string output_path)
    : child_(std::move(child)), part_path_(std::move(part_path)), output_path_(std::move(output_path)) {}

picture_outcome pending_picture::finish() {
  if (!child_) return outcome_;
  const child_result result = child_->wait();
  child_.reset();
  if (result.ok) return {picture_status::written, ""};
  (void)std::remove(part_path_.c_str());  // whatever a failed child left behind
  return {picture_status::failed, output_path_ + ": " + result.message};
}

pending_picture start_picture(const gdl_graph& graph, const picture_request& request) {
  graph_view view = make_view(graph, request.title);
  override_fills(view, request.fills);
  const std::string part_path = part_path_for(request.output_path);
  auto written = [&](const std::string& error) {
    if (error.empty()) return pending_picture::done({picture_status::written, ""});
    return pending_picture::done({picture_status::failed, request.output_path + ": " + error});
  };
  if (request.format == output_format::dot) return written(write_whole_file(part_path, request.output_path, write_dot(view)));
  if (request.format == output_format::json) {
    return written(write_whole_file(part_path, request.output_path, write_json(graph, request.title)));
  }
  if (graph.nodes.size() > request.max_blocks) {
    return pending_picture::done(
        {picture_status::too_large,
         request.output_path + ": not laid out: " + std::to_string(graph.nodes.size()) + " blocks, more than " +
             std::to_string(request.max_blocks) + " (Graphviz would take long); add --max-blocks " +
             std::to_string(graph.nodes.size()) + " to lay it out anyway, or write .dot or .json"});
  }
  running_child child([view, request, part_path] { return draw(view, request, part_path); });
  return pending_picture(std::move(child), part_path, request.output_path);
}

picture_outcome make_picture(const std::string& gdl_path, const picture_request& request) {
  const read_result read = read_gdl_file(gdl_path);
  if (!read.graph) return {picture_status::failed, read.error.line()};
  return start_picture(*read.graph, request).finish();
}

}  // namespace viewer
