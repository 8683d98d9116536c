// A graph as a GDL file describes it: the graph's attributes and palette,
// its nodes with their coloured label lines, and its edges.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace viewer {

// Where a construct begins in its file, counted from 1.
struct source_position {
  int line = 1;
  int column = 1;
  friend bool operator==(const source_position&, const source_position&) = default;
};

enum class value_kind { string, number, identifier };

struct attribute_value {
  value_kind kind = value_kind::identifier;
  std::string text;  // a string's contents with its escapes resolved
  friend bool operator==(const attribute_value&, const attribute_value&) = default;
};

// Attributes in the order written; a later one of the same name wins.
struct attribute_list {
  std::vector<std::pair<std::string, attribute_value>> entries;

  [[nodiscard]] const attribute_value* find(const std::string& name) const;
  [[nodiscard]] std::optional<std::string> text(const std::string& name) const;
  [[nodiscard]] std::optional<long> number(const std::string& name) const;
  // "yes" / "no"; absent or anything else gives nullopt.
  [[nodiscard]] std::optional<bool> yes_no(const std::string& name) const;
  friend bool operator==(const attribute_list&, const attribute_list&) = default;
};

constexpr int DEFAULT_TEXT_COLOR = -1;

// A stretch of label text in one colour: a palette entry, or the default.
struct text_run {
  int color = DEFAULT_TEXT_COLOR;
  std::string text;
  friend bool operator==(const text_run&, const text_run&) = default;
};

// One line of a label; a colour escape holds until the end of its line.
struct label_line {
  std::vector<text_run> runs;
  std::size_t cut_bytes = 0;  // of the file's text, beyond MAX_KEPT_LINE_BYTES
  [[nodiscard]] std::string plain_text() const;
  friend bool operator==(const label_line&, const label_line&) = default;
};

struct gdl_node {
  std::string title;
  std::vector<label_line> label;  // empty when the node has no label
  std::size_t lines_left_out = 0;  // beyond what the label keeps
  attribute_list attributes;
  source_position position;
};

enum class edge_keyword { edge, nearedge, backedge };

struct gdl_edge {
  edge_keyword keyword = edge_keyword::edge;
  std::string source;
  std::string target;
  attribute_list attributes;
  source_position position;
};

struct rgb {
  std::uint8_t red = 0, green = 0, blue = 0;
  friend bool operator==(const rgb&, const rgb&) = default;
};

struct gdl_graph {
  attribute_list attributes;
  std::map<int, rgb> palette;  // colorentry N: R G B
  std::vector<gdl_node> nodes;
  std::vector<gdl_edge> edges;
};

// What a graph keeps of its labels, in every format, so that memory stays
// in proportion to the file: a label's first lines, each cut at a length,
// and at most so many lines of all labels together. What is left out is
// counted.
constexpr std::size_t MAX_KEPT_LABEL_LINES = 10000;
constexpr std::size_t MAX_KEPT_LINE_BYTES = 16384;
constexpr std::size_t MAX_KEPT_GRAPH_LINES = 1000000;

struct split_lines {
  std::vector<label_line> lines;
  std::size_t left_out = 0;  // lines beyond max_lines
};

// Splits label text into lines at line feeds and into runs at colour
// escapes (the form feed byte and two digits), keeping at most `max_lines`
// lines of at most MAX_KEPT_LINE_BYTES each.
split_lines split_label(std::string_view text, std::size_t max_lines = MAX_KEPT_LABEL_LINES);

}  // namespace viewer
