/*
 * Builds the document from small nlohmann values, one node or edge at a time: nested() shifts each
 * value's dump to its depth in the whole, and write_array() passes it to the sink before the next
 * is built. The outer braces, keys and commas are written by hand, so they must keep matching the
 * layout that dump() gives. A refused piece ends the && chain in write_json(), and nothing more is
 * sent.
 */
#include "viewer/json_writer.h"

#include <nlohmann/json.hpp>

#include "viewer/gdl_colors.h"
#include "viewer/graph_view.h"
#include "viewer/text_escaping.h"

namespace viewer {
namespace {

using nlohmann::json;

// A run in the default text colour gets a null entry and the rgb of a default-constructed colour.
// Another number stays as the entry, with a null rgb when palette_color() finds no colour for it.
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

// Two names can become the same key once they are UTF-8, such as the single byte E9 and the pair
// C3 A9; the later entry then replaces the earlier.
json attributes_json(const attribute_list& attributes) {
  json object = json::object();
  for (const auto& [name, value] : attributes.entries) {
    if (name == "label") continue;  // as lines, above
    object[to_utf8(name)] = to_utf8(value.text);
  }
  return object;
}

json node_json(const gdl_graph& graph, std::size_t i, node_kind kind) {
  const gdl_node& node = graph.nodes[i];
  json shown = {{"title", to_utf8(node.title)},
                {"kind", name_of(kind)},
                {"attributes", attributes_json(node.attributes)},
                {"lines", label_json(node, graph)}};
  // What the reader did not keep of a label longer than it keeps.
  if (node.lines_left_out > 0) shown["lines_left_out"] = node.lines_left_out;
  // Summed over the kept lines: cuts of 10, 0 and 5 bytes give 15. A sum of 0 writes no key, so
  // readers must take its absence as nothing cut.
  std::size_t cut = 0;
  for (const label_line& line : node.label) cut += line.cut_bytes;
  if (cut > 0) shown["bytes_cut"] = cut;
  return shown;
}

json edge_json(const gdl_edge& edge) {
  const std::string color = color_name_of(edge);
  return {{"source", to_utf8(edge.source)},
          {"target", to_utf8(edge.target)},
          {"keyword", name_of(edge.keyword)},
          {"kind", name_of(kind_of_edge(color))},
          {"color", to_utf8(color)},
          {"attributes", attributes_json(edge.attributes)}};
}

// A value as it stands `depth` levels deep in a document dumped with one tab
// per level: JSON text holds no line feed but those of the layout.
std::string nested(const json& value, int depth) {
  const std::string text = value.dump(1, '\t');
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    out += c;
    if (c == '\n') out.append(static_cast<std::size_t>(depth), '\t');
  }
  return out;
}

// "\t"KEY": [ ... ],\n" with the items one at a time.
template <typename Item>
bool write_array(const piece_sink& sink, const char* key, std::size_t count, Item&& item) {
  const std::string head = std::string("\t\"") + key + "\": [";
  // dump() writes an empty array as [] on one line, so this case must not put a line feed between
  // the brackets.
  if (count == 0) return sink(head + "],\n");
  if (!sink(head + "\n")) return false;
  for (std::size_t i = 0; i < count; ++i) {
    // Of three items the first two end in a comma and the last does not. The closing bracket has
    // its comma in either case, so an array written here cannot be the document's last key.
    if (!sink("\t\t" + nested(item(i), 2) + (i + 1 < count ? ",\n" : "\n"))) return false;
  }
  return sink("\t],\n");
}

}  // namespace

// The document as nlohmann's dump(1, '\t') writes it, keys in order.
bool write_json(const gdl_graph& graph, const std::optional<std::string>& title, const piece_sink& sink) {
  json palette = json::object();
  // The keys are strings and sort as text, so "10" comes before "2".
  for (const auto& [number, color] : graph.palette) palette[std::to_string(number)] = hex(color);
  const std::vector<node_kind> kinds = kinds_of_nodes(graph);
  const std::string shown_title = title.value_or(graph.attributes.text("title").value_or(""));
  // The keys must stand in alphabetical order, as nlohmann's sorted objects have them; a new one
  // belongs in its sorted place.
  return sink("{\n\t\"attributes\": " + nested(attributes_json(graph.attributes), 1) + ",\n") &&
         write_array(sink, "edges", graph.edges.size(), [&](std::size_t i) { return edge_json(graph.edges[i]); }) &&
         write_array(sink, "nodes", graph.nodes.size(), [&](std::size_t i) { return node_json(graph, i, kinds[i]); }) &&
         sink("\t\"palette\": " + nested(palette, 1) + ",\n\t\"title\": " + json(to_utf8(shown_title)).dump() + "\n}\n");
}

std::string write_json(const gdl_graph& graph, const std::optional<std::string>& title) {
  std::string text;
  (void)write_json(graph, title, [&text](std::string_view piece) {
    text += piece;
    return true;
  });
  return text;
}

}  // namespace viewer
