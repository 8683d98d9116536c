// What a picture shows of a GDL graph: each node's kind and colours, each
// edge's kind and colour, and the settings that shape the layout.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "viewer/gdl_graph.h"

namespace viewer {

// The first node is the entry (a function's start); a node filled other than
// the entry lies outside the function's body.
enum class node_kind { entry, body, outlying, missing };
// By the edge's colour, as the plug-in colours its branches.
enum class edge_kind { jump, taken, not_taken, fall_through, other };

const char* name_of(node_kind kind);
const char* name_of(edge_kind kind);
const char* name_of(edge_keyword keyword);

struct colored_run {
  rgb color;
  std::string text;
};

// A label line as a picture shows it: its runs, and the bytes cut off its end.
struct shown_line {
  std::vector<colored_run> runs;
  std::size_t cut_bytes = 0;
};

struct node_view {
  std::string title;
  node_kind kind = node_kind::body;
  rgb fill{255, 255, 255};
  double border_width = 1;
  std::vector<shown_line> lines;  // the label, or the title alone
  std::size_t hidden_lines = 0;   // beyond the cap on label lines
};

struct edge_view {
  std::size_t source = 0, target = 0;  // indices into nodes
  edge_kind kind = edge_kind::other;
  edge_keyword keyword = edge_keyword::edge;
  std::string color_name;  // as the GDL file names it
  rgb color{0, 0, 0};
  double width = 1;
};

struct layout_settings {
  enum class edge_style { polyline, splines, orthogonal } edges = edge_style::polyline;
  std::optional<long> xspace, yspace, xlspace, layout_downfactor;
  rgb background{255, 255, 255};
};

struct graph_view {
  std::string title;
  std::vector<node_view> nodes;  // those of the file, then any an edge names that the file lacks
  std::vector<edge_view> edges;
  layout_settings layout;
};

constexpr std::size_t DEFAULT_MAX_LABEL_LINES = 60;
// A picture's label line keeps this many bytes; a longer one is cut, and
// says so. Graphviz's time grows faster than a line's length, and its
// reader refuses a stretch of text longer than 16,384 bytes.
constexpr std::size_t MAX_SHOWN_LINE_BYTES = 2000;
// Titles, tooltips and colour names in a picture keep this many bytes.
constexpr std::size_t MAX_SHOWN_NAME_BYTES = 500;

// `text` cut to at most `max` bytes, at the start of a UTF-8 sequence, and
// the bytes cut off.
std::pair<std::string_view, std::size_t> cut_text(std::string_view text, std::size_t max);
// `text` cut to at most `max` bytes, with "…" when cut.
std::string shown_name(std::string_view text, std::size_t max = MAX_SHOWN_NAME_BYTES);

// `title` replaces the graph's own title when given; labels keep at most
// `max_label_lines` lines (0: all).
graph_view make_view(const gdl_graph& graph, const std::optional<std::string>& title,
                     std::size_t max_label_lines = DEFAULT_MAX_LABEL_LINES);

// The kind of each of the graph's own nodes, as a picture shows it.
std::vector<node_kind> kinds_of_nodes(const gdl_graph& graph);
// An edge's colour as the file names it ("black" when it names none).
std::string color_name_of(const gdl_edge& edge);
edge_kind kind_of_edge(const std::string& color_name);

// Each node whose title `fills` names gets that fill; the others keep theirs.
void override_fills(graph_view& view, const std::map<std::string, rgb>& fills);

}  // namespace viewer
