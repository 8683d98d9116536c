/*
 * Parses GDL text by recursive descent with one token of lookahead, held in current_. parse_file
 * drives the work: it hands each entry of the graph to parse_graph_entry, which picks the method
 * for a node, an edge, a palette colour or a plain attribute. Any of them stops the parse by
 * throwing parse_failure, which read_gdl catches and turns into an error with its place.
 * read_gdl_file loads a file whole and passes its text on.
 */
#include "viewer/gdl_reader.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <set>

#include "viewer/gdl_lexer.h"

namespace viewer {
namespace {

// Thrown inside the parser only; read_gdl turns it into its result.
struct parse_failure {
  source_position position;
  std::string message;
};

class gdl_parser {
 public:
  // Loads the first token, so building the parser can already throw parse_failure. The lexer keeps
  // a view of the text, which must outlive the parser.
  explicit gdl_parser(std::string_view text) : lexer_(text) { advance(); }

  gdl_graph parse_file() {
    expect_keyword("graph");
    expect(token_kind::colon, "\":\" after \"graph\"");
    expect(token_kind::open_brace, "\"{\" to open the graph");
    gdl_graph graph;
    while (current_.kind != token_kind::close_brace) parse_graph_entry(graph);
    advance();
    if (current_.kind != token_kind::end) fail("the end of the file after the graph's closing \"}\"");
    check_titles(graph);
    return graph;
  }

 private:
  // An error token is thrown here at once, so the other methods never meet one in current_.
  void advance() {
    current_ = lexer_.next();
    if (current_.kind == token_kind::error) throw parse_failure{current_.position, current_.text};
  }

  [[noreturn]] void fail(std::string_view expected) const {
    throw parse_failure{current_.position, "expected " + std::string(expected) + ", found " + describe(current_)};
  }

  token expect(token_kind kind, std::string_view what) {
    if (current_.kind != kind) fail(what);
    // The token is moved out before advance overwrites current_; callers that need its text or
    // position use the returned one.
    token taken = std::move(current_);
    advance();
    return taken;
  }

  void expect_keyword(std::string_view word) {
    if (current_.kind != token_kind::identifier || current_.text != word) fail("\"" + std::string(word) + "\"");
    advance();
  }

  void parse_graph_entry(gdl_graph& graph) {
    // The end of the input also lands here, since it is no identifier. That is what ends the loop
    // in parse_file when the closing brace is absent.
    if (current_.kind != token_kind::identifier) fail("a node, an edge, a colorentry, a graph attribute or \"}\"");
    const token name = expect(token_kind::identifier, "a name");
    const std::string& word = name.text;
    if (word == "node") {
      graph.nodes.push_back(parse_node(name.position));
    } else if (word == "edge" || word == "nearedge" || word == "backedge") {
      graph.edges.push_back(parse_edge(name.position, word));
    } else if (word == "colorentry") {
      parse_colorentry(graph);
    } else if (word == "graph") {
      throw parse_failure{name.position, "nested subgraphs (\"graph:\" inside a graph) are not supported"};
    } else if (word == "bentnearedge" || word == "region" || word == "foldnode" || word == "foldedge") {
      throw parse_failure{name.position, "\"" + word + "\" is not supported"};
    } else {
      // A word not matched above is kept as an attribute of the graph, so an unknown name is no
      // error as long as a colon and a plain value follow.
      graph.attributes.entries.emplace_back(word, parse_attribute_value(word));
    }
  }

  attribute_value parse_attribute_value(const std::string& name) {
    expect(token_kind::colon, "\":\" after \"" + name + "\"");
    if (current_.kind == token_kind::open_brace) {
      throw parse_failure{current_.position, "values in braces (\"" + name + ": { ... }\") are not supported"};
    }
    attribute_value value;
    switch (current_.kind) {
      case token_kind::string: value.kind = value_kind::string; break;
      case token_kind::number: value.kind = value_kind::number; break;
      case token_kind::identifier: value.kind = value_kind::identifier; break;
      default: fail("a value (a string, a number or a name) for \"" + name + "\"");
    }
    value.text = std::move(current_.text);
    advance();
    return value;
  }

  attribute_list parse_attribute_block(std::string_view owner) {
    expect(token_kind::colon, "\":\" after \"" + std::string(owner) + "\"");
    expect(token_kind::open_brace, "\"{\" to open the " + std::string(owner));
    attribute_list attributes;
    while (current_.kind != token_kind::close_brace) {
      // Tested before the text is taken, so that fail still has the whole token to name. At the
      // end of the input it throws, which keeps the loop from running on.
      if (current_.kind != token_kind::identifier) fail("an attribute name or \"}\" in the " + std::string(owner));
      std::string name = std::move(current_.text);
      advance();
      attribute_value value = parse_attribute_value(name);
      attributes.entries.emplace_back(std::move(name), std::move(value));
    }
    advance();
    return attributes;
  }

  std::string required_string(const attribute_list& attributes, const std::string& name, std::string_view owner,
                              source_position where) const {
    // The value's kind is not looked at: title: 12 gives the title "12". The error points at the
    // word that opened the node or edge, since an absent attribute has no place of its own.
    const attribute_value* value = attributes.find(name);
    if (value == nullptr) throw parse_failure{where, "the " + std::string(owner) + " has no \"" + name + "\""};
    return value->text;
  }

  gdl_node parse_node(source_position where) {
    gdl_node node;
    node.position = where;
    node.attributes = parse_attribute_block("node");
    node.title = required_string(node.attributes, "title", "node", where);
    // The lines are kept, the label's text is not: a file's label may be
    // most of the file.
    if (auto* label = find_last(node.attributes, "label")) {
      // The smaller of two limits holds: the one for a single label and what the whole graph has
      // left. With 300 lines left, a label of 500 keeps 300 and counts 200 as left out; the next
      // label then keeps none.
      split_lines split = split_label(label->text, std::min(MAX_KEPT_LABEL_LINES, graph_lines_left_));
      graph_lines_left_ -= split.lines.size();
      node.label = std::move(split.lines);
      node.lines_left_out = split.left_out;
      label->text = std::string();
    }
    return node;
  }

  gdl_edge parse_edge(source_position where, const std::string& word) {
    gdl_edge edge;
    edge.position = where;
    edge.keyword = word == "nearedge" ? edge_keyword::nearedge : word == "backedge" ? edge_keyword::backedge : edge_keyword::edge;
    edge.attributes = parse_attribute_block(word);
    edge.source = required_string(edge.attributes, "sourcename", word, where);
    edge.target = required_string(edge.attributes, "targetname", word, where);
    return edge;
  }

  int parse_byte(std::string_view what, int highest) {
    if (current_.kind != token_kind::number) fail(what);
    int value = -1;
    const std::string& text = current_.text;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole token must be a number in range: 300 is refused for being too high, and 1.5
    // because reading stops at the point. The token is still current here, so the error points at
    // it; advance comes after, as text refers into current_.
    if (error != std::errc{} || end != text.data() + text.size() || value < 0 || value > highest) {
      fail(std::string(what) + " from 0 to " + std::to_string(highest));
    }
    advance();
    return value;
  }

  void parse_colorentry(gdl_graph& graph) {
    const int number = parse_byte("a colour number", 255);
    expect(token_kind::colon, "\":\" after the colour number");
    rgb color;
    color.red = static_cast<std::uint8_t>(parse_byte("a red component", 255));
    color.green = static_cast<std::uint8_t>(parse_byte("a green component", 255));
    color.blue = static_cast<std::uint8_t>(parse_byte("a blue component", 255));
    // A number given twice keeps its later colour.
    graph.palette[number] = color;
  }

  static void check_titles(const gdl_graph& graph) {
    // The set holds views of the titles inside graph, which stays unchanged while it is in use.
    // The error names the position of the second node, not the first.
    std::set<std::string_view> titles;
    for (const gdl_node& node : graph.nodes) {
      if (!titles.insert(node.title).second) {
        throw parse_failure{node.position, "a second node titled \"" + node.title + "\""};
      }
    }
  }

  // Chooses the same entry as attribute_list::find but lets the caller change it, which parse_node
  // needs to empty the label's text.
  static attribute_value* find_last(attribute_list& attributes, const std::string& name) {
    for (auto it = attributes.entries.rbegin(); it != attributes.entries.rend(); ++it) {
      if (it->first == name) return &it->second;
    }
    return nullptr;
  }

  gdl_lexer lexer_;
  token current_;
  std::size_t graph_lines_left_ = MAX_KEPT_GRAPH_LINES;
};

}  // namespace

std::string read_error::line() const {
  return file + ":" + std::to_string(position.line) + ":" + std::to_string(position.column) + ": " + message;
}

read_result read_gdl(std::string_view text, std::string_view file_name) {
  read_result result;
  result.error.file = std::string(file_name);
  try {
    // The parser is built inside the try because its constructor can throw. On a failure the
    // assignment below is not reached, so result.graph stays empty, which tells callers to look at
    // the error.
    gdl_parser parser(text);
    result.graph = parser.parse_file();
  } catch (const parse_failure& failure) {
    result.error.position = failure.position;
    result.error.message = failure.message;
  }
  return result;
}

read_result read_gdl_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    read_result result;
    result.error = {path, {}, std::string("cannot open: ") + std::strerror(errno)};
    // No place in the text is to blame, so line and column are 0, which a position counted from 1
    // cannot have.
    result.error.position = {0, 0};
    return result;
  }
  // Read straight into one string: a stream's copy would hold the file twice.
  std::string text;
  // The last read usually comes up short and sets the stream's fail state, yet gcount still tells
  // how many bytes arrived. A file of 70000 bytes comes as 65536 and then 4464; testing the stream
  // alone would lose the second part.
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) text.append(buffer, static_cast<std::size_t>(in.gcount()));
  return read_gdl(text, path);
}

}  // namespace viewer
