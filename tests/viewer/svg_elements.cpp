/*
 * Reads an SVG as plain text with regular expressions, relying on the way Graphviz lays out its
 * groups. read_svg finds nodes and edges by their class attribute, cuts out each group and tallies
 * the attributes inside it. Label text is unescaped on its way into the result, so tests compare
 * characters and not entities.
 */
#include "tests/viewer/svg_elements.h"

#include <regex>

namespace test {
namespace {

std::string attribute(const std::string& element, const std::string& name) {
  // The leading space keeps a search for "width" from matching inside "stroke-width". A missing
  // attribute gives "".
  const std::regex pattern(" " + name + "=\"([^\"]*)\"");
  std::smatch match;
  return std::regex_search(element, match, pattern) ? match[1].str() : "";
}

std::string unescaped(std::string text) {
  // &amp; comes last: "&amp;lt;" must end as "&lt;", and resolving the ampersand first would turn
  // it into "<".
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&#160;", "\u00a0"}, {"&amp;", "&"}};
  for (const auto& [entity, character] : entities) {
    for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at)) {
      text.replace(at, std::string_view(entity).size(), character);
      // Steps past the inserted character, so "&amp;amp;" becomes "&amp;" and is not resolved a
      // second time.
      at += std::string_view(character).size();
    }
  }
  return text;
}

// The group's text up to the closing tag that ends it (groups of nodes and
// edges hold no nested <g> of their own kind that would end sooner).
std::string group_at(const std::string& svg, std::size_t start) {
  const std::size_t end = svg.find("\n</g>", start);
  return svg.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

svg_elements read_svg(const std::string& svg) {
  svg_elements found;
  const std::regex shape("<(polygon|path|text)[^>]*>");
  const std::regex text_element("<text[^>]*>([^<]*)</text>");
  for (std::size_t at = svg.find("class=\"node\""); at != std::string::npos; at = svg.find("class=\"node\"", at + 1)) {
    ++found.nodes;
    const std::string group = group_at(svg, at);
    std::smatch match;
    // The first polygon or path in the group counts as the node's shape; later ones are passed
    // over, so a node adds one fill and one stroke width.
    bool first_shape = true;
    for (auto it = std::sregex_iterator(group.begin(), group.end(), shape); it != std::sregex_iterator(); ++it) {
      const std::string element = it->str();
      if (element.starts_with("<text")) {
        ++found.text_fills[attribute(element, "fill")];
      } else if (first_shape) {
        ++found.node_fills[attribute(element, "fill")];
        ++found.node_strokes[attribute(element, "stroke-width")];
        first_shape = false;
      }
    }
    for (auto it = std::sregex_iterator(group.begin(), group.end(), text_element); it != std::sregex_iterator(); ++it) {
      found.node_texts.push_back(unescaped((*it)[1].str()));
    }
  }
  for (std::size_t at = svg.find("class=\"edge\""); at != std::string::npos; at = svg.find("class=\"edge\"", at + 1)) {
    ++found.edges;
    const std::string group = group_at(svg, at);
    std::smatch match;
    // The line of an edge is a <path> and its arrowhead a <polygon>, so the arrowhead is not
    // counted.
    if (std::regex_search(group, match, std::regex("<path[^>]*>"))) ++found.edge_strokes[attribute(match.str(), "stroke")];
  }
  return found;
}

}  // namespace test
