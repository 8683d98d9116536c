/*
 * Turns a parsed graph into what a picture shows: colours resolved, long text cut, and edge ends
 * changed from titles to indices. make_view does it in one pass over the nodes and then one over
 * the edges; the nodes must come first, because an edge end not found among them becomes a new
 * node at the end of the list. Colours that cannot be resolved fall back to white for fills and
 * background and to black for text and edges. override_fills works on the finished view.
 */
#include "viewer/graph_view.h"

#include <unordered_map>

#include "viewer/gdl_colors.h"

namespace viewer {

std::pair<std::string_view, std::size_t> cut_text(std::string_view text, std::size_t max) {
  if (text.size() <= max) return {text, 0};
  // Steps back while the first byte to be cut continues a UTF-8 sequence, so no character is
  // split. With max 4, "abc€" has the middle of the euro sign at byte 4; end moves back to 3,
  // which keeps "abc" and cuts 3 bytes.
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return {text.substr(0, end), text.size() - end};
}

std::string shown_name(std::string_view text, std::size_t max) {
  const auto [kept, cut] = cut_text(text, max);
  // The ellipsis comes on top of max: in UTF-8 it adds three bytes, so a cut at 500 can give 503.
  return cut == 0 ? std::string(text) : std::string(kept) + "\u2026";
}

const char* name_of(node_kind kind) {
  switch (kind) {
    case node_kind::entry: return "entry";
    case node_kind::body: return "body";
    case node_kind::outlying: return "outlying";
    case node_kind::missing: return "missing";
  }
  return "body";
}

const char* name_of(edge_kind kind) {
  switch (kind) {
    case edge_kind::jump: return "jump";
    case edge_kind::taken: return "taken";
    case edge_kind::not_taken: return "not taken";
    case edge_kind::fall_through: return "fall-through";
    case edge_kind::other: return "other";
  }
  return "other";
}

const char* name_of(edge_keyword keyword) {
  switch (keyword) {
    case edge_keyword::edge: return "edge";
    case edge_keyword::nearedge: return "nearedge";
    case edge_keyword::backedge: return "backedge";
  }
  return "edge";
}

namespace {

constexpr rgb BLACK{0, 0, 0};
constexpr rgb WHITE{255, 255, 255};

// One label line, cut at MAX_SHOWN_LINE_BYTES.
shown_line colored_line(const label_line& label, const gdl_graph& graph) {
  shown_line line;
  // The runs of a line share this room: of runs of 1500 and 800 bytes the first is kept whole, the
  // second keeps 500 and adds 300 to cut_bytes.
  std::size_t room = MAX_SHOWN_LINE_BYTES;
  for (const text_run& run : label.runs) {
    const auto [kept, cut] = cut_text(run.text, room);
    room -= kept.size();
    line.cut_bytes += cut;
    if (kept.empty()) continue;
    const rgb color = run.color == DEFAULT_TEXT_COLOR ? BLACK : palette_color(run.color, graph.palette).value_or(BLACK);
    line.runs.push_back({color, std::string(kept)});
  }
  // Adds what split_label had already dropped, so the count covers the whole line of the file.
  line.cut_bytes += label.cut_bytes;
  return line;
}

std::vector<shown_line> colored_lines(const gdl_node& node, const gdl_graph& graph, std::size_t max_lines,
                                      std::size_t& hidden) {
  const std::vector<label_line>& label = node.label;
  std::vector<shown_line> lines;
  const std::size_t shown = max_lines == 0 || label.size() <= max_lines ? label.size() : max_lines;
  for (std::size_t i = 0; i < shown; ++i) lines.push_back(colored_line(label[i], graph));
  // Joins the lines over the cap with those dropped on reading: a label of 10500 lines, 10000 of
  // them kept, shows 60 and hides 9940 + 500 = 10440.
  hidden = label.size() - shown + node.lines_left_out;
  return lines;
}

double number_or(const attribute_list& attributes, const std::string& name, double fallback) {
  const auto value = attributes.number(name);
  // Zero and negative values count as absent, so a width taken from here is above zero if the
  // fallback is.
  return value && *value > 0 ? static_cast<double>(*value) : fallback;
}

layout_settings layout_of(const gdl_graph& graph) {
  layout_settings layout;
  const attribute_list& a = graph.attributes;
  // manhattan_edges is asked first and wins when splines is also "yes".
  if (a.yes_no("manhattan_edges").value_or(false)) layout.edges = layout_settings::edge_style::orthogonal;
  else if (a.yes_no("splines").value_or(false)) layout.edges = layout_settings::edge_style::splines;
  layout.xspace = a.number("xspace");
  layout.yspace = a.number("yspace");
  layout.xlspace = a.number("xlspace");
  layout.layout_downfactor = a.number("layout_downfactor");
  if (const auto color = a.text("color")) layout.background = resolve_color(*color, graph.palette).value_or(WHITE);
  return layout;
}

}  // namespace

// Goes by the name as written, not the resolved colour: a palette number gives other even where
// its entry is black.
edge_kind kind_of_edge(const std::string& color) {
  if (color == "black") return edge_kind::jump;
  if (color == "green") return edge_kind::taken;
  if (color == "red") return edge_kind::not_taken;
  if (color == "blue") return edge_kind::fall_through;
  return edge_kind::other;
}

std::string color_name_of(const gdl_edge& edge) { return edge.attributes.text("color").value_or("black"); }

// The first node is the entry; a node filled other than the entry lies
// outside the function's body.
std::vector<node_kind> kinds_of_nodes(const gdl_graph& graph) {
  std::vector<node_kind> kinds;
  // Fills are compared as text, with an absent one standing for "white". A name and a palette
  // number for the same colour therefore count as different.
  const std::string entry_fill = graph.nodes.empty() ? "white" : graph.nodes.front().attributes.text("color").value_or("white");
  for (const gdl_node& node : graph.nodes) {
    const bool body = node.attributes.text("color").value_or("white") == entry_fill;
    kinds.push_back(kinds.empty() ? node_kind::entry : body ? node_kind::body : node_kind::outlying);
  }
  return kinds;
}

graph_view make_view(const gdl_graph& graph, const std::optional<std::string>& title, std::size_t max_label_lines) {
  graph_view view;
  view.title = shown_name(title.value_or(graph.attributes.text("title").value_or("")));
  view.layout = layout_of(graph);

  // From a title to its place in view.nodes. Places are kept rather than pointers, because the
  // vector moves its elements as it grows.
  std::unordered_map<std::string, std::size_t> index;
  const std::vector<node_kind> kinds = kinds_of_nodes(graph);
  for (const gdl_node& node : graph.nodes) {
    node_view& shown = view.nodes.emplace_back();
    shown.title = node.title;
    const std::optional<std::string> fill = node.attributes.text("color");
    shown.fill = fill ? resolve_color(*fill, graph.palette).value_or(WHITE) : WHITE;
    shown.kind = kinds[view.nodes.size() - 1];
    shown.border_width = number_or(node.attributes, "borderwidth", 1);
    if (node.label.empty()) shown.lines = {{{{BLACK, shown_name(node.title)}}}};
    else shown.lines = colored_lines(node, graph, max_label_lines, shown.hidden_lines);
    index.emplace(node.title, view.nodes.size() - 1);
  }

  // An edge may name a node the file does not hold (the plug-in writes
  // ffffffff for a branch it finds no block for): it gets one of its own.
  auto node_index = [&](const std::string& named) {
    if (const auto found = index.find(named); found != index.end()) return found->second;
    node_view& missing = view.nodes.emplace_back();
    missing.title = named;
    missing.kind = node_kind::missing;
    missing.lines = {{{{BLACK, shown_name(named)}}}};
    // Entered in the index too, so that further edges naming the same title share this one node.
    index.emplace(named, view.nodes.size() - 1);
    return view.nodes.size() - 1;
  };
  for (const gdl_edge& edge : graph.edges) {
    edge_view& shown = view.edges.emplace_back();
    // These calls may grow view.nodes, which leaves shown valid, since it refers into view.edges.
    shown.source = node_index(edge.source);
    shown.target = node_index(edge.target);
    shown.keyword = edge.keyword;
    shown.color_name = color_name_of(edge);
    shown.color = resolve_color(shown.color_name, graph.palette).value_or(BLACK);
    shown.kind = kind_of_edge(shown.color_name);
    shown.width = number_or(edge.attributes, "thickness", 1);
  }
  return view;
}

void override_fills(graph_view& view, const std::map<std::string, rgb>& fills) {
  if (fills.empty()) return;
  for (node_view& node : view.nodes) {
    // Node titles are stored uncut in the view, so the match is on the full title; nodes added for
    // edges can match as well.
    const auto fill = fills.find(node.title);
    if (fill != fills.end()) node.fill = fill->second;
  }
}

}  // namespace viewer
