// A self-contained HTML page around an SVG picture: the SVG inline, pan and
// zoom by mouse and keyboard, nothing fetched from anywhere.
#pragma once

#include <string>
#include <string_view>

namespace viewer {

// The SVG from its root element on: the XML declaration and document type
// have no place inside HTML.
std::string_view svg_element(std::string_view svg);

std::string html_page(std::string_view svg, std::string_view title);

}  // namespace viewer
