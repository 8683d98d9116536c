#include "viewer/json_writer.h"

#include <nlohmann/json.hpp>

#include "viewer/gdl_colors.h"
#include "viewer/graph_view.h"
#include "viewer/text_escaping.h"

namespace viewer {
namespace {

using nlohmann::json;

json color_json(int number, const gdl_graph& graph) {
  json run_color = json::object();
  run_color["entry"] = number == DEFAULT_TEXT_COLOR ? json(nullptr) : json(number);
  const auto color = number == DEFAULT_TEXT_COLOR ? std::optional<rgb>(rgb{}) : palette_color(number, graph.palette);
  run_color["rgb"] = color ? json(hex(*color)) : json(nullptr);
  return run_color;
}

json label_json(const gdl_node& node, const gdl_graph& graph) {
  json lines = json::array();
  for (const label_line& line : node.label) {
    json runs = json::array();
    for (const text_run& run : line.runs) {
      json entry = color_json(run.color, graph);
      entry["text"] = to_utf8(run.text);
      runs.push_back(std::move(entry));
    }
    lines.push_back(std::move(runs));
  }
  return lines;
}

json attributes_json(const attribute_list& attributes) {
  json object = json::object();
  for (const auto& [name, value] : attributes.entries) {
    if (name == "label") continue;  // as lines, above
    object[to_utf8(name)] = to_utf8(value.text);
  }
  return object;
}

}  // namespace

std::string write_json(const gdl_graph& graph, const std::optional<std::string>& title) {
  // The kinds as a picture shows them, every label line kept.
  const graph_view view = make_view(graph, title, 0);
  json document;
  document["title"] = to_utf8(view.title);
  document["attributes"] = attributes_json(graph.attributes);
  json palette = json::object();
  for (const auto& [number, color] : graph.palette) palette[std::to_string(number)] = hex(color);
  document["palette"] = std::move(palette);

  json nodes = json::array();
  for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
    const gdl_node& node = graph.nodes[i];
    json shown = {{"title", to_utf8(node.title)},
                  {"kind", name_of(view.nodes[i].kind)},
                  {"attributes", attributes_json(node.attributes)},
                  {"lines", label_json(node, graph)}};
    // What the reader did not keep of a label longer than it keeps.
    if (node.lines_left_out > 0) shown["lines_left_out"] = node.lines_left_out;
    std::size_t cut = 0;
    for (const label_line& line : node.label) cut += line.cut_bytes;
    if (cut > 0) shown["bytes_cut"] = cut;
    nodes.push_back(std::move(shown));
  }
  document["nodes"] = std::move(nodes);

  json edges = json::array();
  for (std::size_t i = 0; i < graph.edges.size(); ++i) {
    const gdl_edge& edge = graph.edges[i];
    edges.push_back({{"source", to_utf8(edge.source)},
                     {"target", to_utf8(edge.target)},
                     {"keyword", name_of(edge.keyword)},
                     {"kind", name_of(view.edges[i].kind)},
                     {"color", to_utf8(view.edges[i].color_name)},
                     {"attributes", attributes_json(edge.attributes)}});
  }
  document["edges"] = std::move(edges);
  return document.dump(1, '\t') + "\n";
}

}  // namespace viewer
