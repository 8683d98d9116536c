// What a test reads from an SVG picture that Graphviz drew: its own
// elements, counted and looked at by their attributes.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace test {

struct svg_elements {
  std::size_t nodes = 0;              // <g class="node">
  std::size_t edges = 0;              // <g class="edge">
  std::map<std::string, std::size_t> node_fills;    // the fill of each node's shape
  std::map<std::string, std::size_t> node_strokes;  // stroke-width of each node's shape ("" when 1)
  std::map<std::string, std::size_t> edge_strokes;  // the stroke of each edge's path
  std::map<std::string, std::size_t> text_fills;    // the fill of each <text> inside nodes
  std::vector<std::string> node_texts;              // every <text> inside nodes, XML entities resolved
};

svg_elements read_svg(const std::string& svg);

}  // namespace test
