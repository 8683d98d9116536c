/*
 * Turns a graph_view into the text of one DOT digraph. write_dot() first gives every node a name
 * unique in the file, then writes the graph-wide attributes, the nodes and the edges, which find
 * their ends in the same list of names by position. Title, note and legend travel together as one
 * HTML-like graph label. Text from the view passes through html_label_text inside labels and
 * dot_quoted_text inside quoted strings. The helpers share no state; each returns its piece or
 * appends to the text.
 */
#include "viewer/dot_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <unordered_set>

#include "viewer/gdl_colors.h"
#include "viewer/text_escaping.h"

namespace viewer {
namespace {

// Four significant digits, never in exponent form, which DOT does not read
// ("2.983e+07" is a syntax error).
std::string number_text(double value) {
  char text[64];
  (void)std::snprintf(text, sizeof text, "%.4g", value);
  // %g changes to exponent form from about 10000 up and below 0.0001. 29830000 first gives
  // "2.983e+07", is written again as "29830000.0000", then loses the zeros after the point and the
  // point itself.
  if (std::strchr(text, 'e') == nullptr) return text;
  (void)std::snprintf(text, sizeof text, "%.4f", value);
  std::string fixed = text;
  while (fixed.back() == '0') fixed.pop_back();
  if (fixed.back() == '.') fixed.pop_back();
  return fixed;
}

// GDL counts pixels, Graphviz inches.
std::string inches(long pixels) { return number_text(static_cast<double>(std::max(pixels, 0L)) / 72.0); }

// Graphviz reads at most 16,384 bytes of text between two tags from a file.
// A shown line's byte grows to at most eight (a tab's blanks): it fits.
static_assert(MAX_SHOWN_LINE_BYTES * 8 < 16384);

std::string colored_markup(const rgb color, std::string_view text) {
  return "<FONT COLOR=\"" + hex(color) + "\">" + html_label_text(text) + "</FONT>";
}

// The plural just adds an s, so `what` must be a word that allows it: 1 gives "1 more line", 3
// gives "3 more lines".
std::string count_of(std::size_t count, const char* what) {
  return std::to_string(count) + " more " + what + (count == 1 ? "" : "s");
}

std::string note_markup(const std::string& note) {
  return "<FONT COLOR=\"#666666\"><I>" + html_label_text(note) + "</I></FONT>";
}

std::string label_line_markup(const shown_line& line) {
  std::string markup;
  for (const colored_run& run : line.runs) markup += colored_markup(run.color, run.text);
  if (line.cut_bytes > 0) markup += note_markup(" \u2026 " + count_of(line.cut_bytes, "byte"));
  return markup;
}

std::string node_label(const node_view& node) {
  std::string label;
  // In Graphviz a BR sets the alignment of the line it ends, so the last line needs one too or it
  // would be centred.
  for (const shown_line& line : node.lines) label += label_line_markup(line) + "<BR ALIGN=\"LEFT\"/>";
  if (node.hidden_lines > 0) label += note_markup("\u2026 " + count_of(node.hidden_lines, "line")) + "<BR ALIGN=\"LEFT\"/>";
  return label;
}

// Each node's DOT name: its title where that is a plain name no other node
// shares, else its position.
std::vector<std::string> node_names(const graph_view& view) {
  // Kept in step with view.nodes: names[i] belongs to node i, and write_dot() relies on that for
  // the edges.
  std::vector<std::string> names;
  std::unordered_set<std::string> taken;
  for (std::size_t i = 0; i < view.nodes.size(); ++i) {
    const std::string& title = view.nodes[i].title;
    constexpr std::size_t MAX_NAME = 64;  // a longer title is no name: Graphviz reads names of limited length
    const bool plain = !title.empty() && title.size() <= MAX_NAME && std::all_of(title.begin(), title.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    });
    // The first node with a title keeps it: "a", "a" become "a", "node1". A position name can
    // itself be taken by an earlier title: "node1", "a b" become "node1", "node1_".
    std::string name = plain && !taken.contains(title) ? title : "node" + std::to_string(i);
    while (taken.contains(name)) name += "_";
    taken.insert(name);
    names.push_back(std::move(name));
  }
  return names;
}

std::string edge_legend(const graph_view& view) {
  // In the plug-in's order of kinds, then by colour name.
  std::map<std::pair<int, std::string>, rgb> shown;
  // emplace keeps the first entry for a key, so a kind and colour name get one legend cell however
  // many edges share them.
  for (const edge_view& edge : view.edges) shown.emplace(std::pair{static_cast<int>(edge.kind), edge.color_name}, edge.color);
  std::string cells;
  for (const auto& [key, color] : shown) {
    const auto kind = static_cast<edge_kind>(key.first);
    // A kind of `other` has no meaning to name, so its cell shows the colour's name, escaped
    // because it comes from the view.
    const std::string meaning = kind == edge_kind::other ? html_label_text(shown_name(key.second, 100)) : name_of(kind);
    cells += "<TD><FONT COLOR=\"" + hex(color) + "\">\u2501\u2501\u25b6</FONT> " + meaning + "</TD>";
  }
  return cells;
}

std::string node_legend(const graph_view& view) {
  std::string cells;
  std::set<node_kind> kinds;
  for (const node_view& node : view.nodes) {
    // Only the first node of a kind gets past this, so the cell shows that node's fill and the
    // cells follow the order of the nodes.
    if (!kinds.insert(node.kind).second) continue;
    const char* style = node.kind == node_kind::missing ? " STYLE=\"dashed\"" : "";
    const unsigned border = node.kind == node_kind::entry ? 3 : 1;
    cells += "<TD BORDER=\"" + std::to_string(border) + "\"" + style + " BGCOLOR=\"" + hex(node.fill) + "\"> " +
             name_of(node.kind) + " block </TD>";
  }
  return cells;
}

// Each row is left out when it has nothing to show. The caller asks for the label only when there
// is a title, a note or a legend, so the table has at least one row, which Graphviz requires.
std::string graph_label(const graph_view& view, const dot_options& options) {
  std::string label = "<TABLE BORDER=\"0\" CELLSPACING=\"4\">";
  if (!view.title.empty()) label += "<TR><TD><B>" + html_label_text(view.title) + "</B></TD></TR>";
  if (!options.note.empty()) label += "<TR><TD>" + note_markup(options.note) + "</TD></TR>";
  if (options.legend) {
    label += "<TR><TD><TABLE BORDER=\"0\" CELLSPACING=\"6\"><TR>" + edge_legend(view) +
             (options.block_kinds ? node_legend(view) : std::string()) +
             "</TR></TABLE></TD></TR>";
  }
  return label + "</TABLE>";
}

const char* splines_value(layout_settings::edge_style style) {
  switch (style) {
    case layout_settings::edge_style::orthogonal: return "ortho";
    case layout_settings::edge_style::splines: return "true";
    case layout_settings::edge_style::polyline: return "polyline";
  }
  // Reached only by a value that none of the cases names.
  return "true";
}

void write_graph_attributes(std::string& dot, const graph_view& view, const dot_options& options) {
  const layout_settings& layout = view.layout;
  dot += "  graph [fontname=\"" + std::string(LABEL_FONT) + "\" bgcolor=\"" + hex(layout.background) + "\"";
  dot += " splines=" + std::string(splines_value(layout.edges));
  // A setting that is absent writes nothing and leaves Graphviz's own default. A present one is
  // converted at 72 pixels to the inch, so 36 gives nodesep=0.5, and a negative one counts as 0.
  if (layout.xspace) dot += " nodesep=" + inches(*layout.xspace);
  if (layout.yspace) dot += " ranksep=" + inches(*layout.yspace);
  if (layout.xlspace) dot += " esep=" + inches(*layout.xlspace);
  if (options.max_pixels > 0) {
    // size is in inches and dpi turns it back into pixels: a cap of 4800 gives 4800 / 96 = 50,
    // written as size="50,50". Without a "!" after it, Graphviz only shrinks a drawing to this
    // size and does not enlarge a smaller one.
    const std::string side = number_text(static_cast<double>(options.max_pixels) / PNG_DPI);
    dot += " dpi=" + std::to_string(PNG_DPI) + " size=\"" + side + "," + side + "\"";
  }
  // These limit the network simplex rounds, nslimit when placing nodes and nslimit1 when ranking
  // them, in proportion to the size of the graph.
  if (options.fast_layout) dot += " nslimit=2 nslimit1=2";
  if (!view.title.empty() || options.legend || !options.note.empty()) {
    dot += " labelloc=t label=<" + graph_label(view, options) + ">";
  }
  dot += "]\n";
  dot += "  node [shape=box style=filled fontname=\"" + std::string(LABEL_FONT) + "\" fontsize=10]\n";
  // An absent factor counts as 1, and others are brought into 1 to 100: 0 gives 1 and 250 gives
  // 100.
  const long weight = std::clamp(layout.layout_downfactor.value_or(1), 1L, 100L);
  dot += "  edge [weight=" + std::to_string(weight) + "]\n";
}

}  // namespace

std::string write_dot(const graph_view& view, const dot_options& options) {
  const std::vector<std::string> names = node_names(view);
  std::string dot = "digraph \"" + dot_quoted_text(view.title) + "\" {\n";
  write_graph_attributes(dot, view, options);
  for (std::size_t i = 0; i < view.nodes.size(); ++i) {
    const node_view& node = view.nodes[i];
    dot += "  \"" + names[i] + "\" [fillcolor=\"" + hex(node.fill) + "\" penwidth=" + number_text(node.border_width);
    // This replaces the default style=filled set for all nodes, so "filled" is repeated; with
    // "dashed" alone the fill colour would not be drawn.
    if (node.kind == node_kind::missing) dot += " style=\"filled,dashed\"";
    dot += " tooltip=\"" + dot_quoted_text(shown_name(node.title)) + "\"";
    dot += " label=<" + node_label(node) + ">]\n";
  }
  // The entry block at the top, above every other.
  if (!view.nodes.empty()) dot += "  { rank=min; \"" + names.front() + "\" }\n";
  // source and target are positions in view.nodes and must be below its size, as they index names
  // directly.
  for (const edge_view& edge : view.edges) {
    dot += "  \"" + names[edge.source] + "\" -> \"" + names[edge.target] + "\" [color=\"" + hex(edge.color) + "\"";
    if (edge.width != 1) dot += " penwidth=" + number_text(edge.width);
    dot += "]\n";
  }
  dot += "}\n";
  return dot;
}

}  // namespace viewer
