// A self-contained HTML page around an SVG picture: the SVG inline, pan and
// zoom by mouse and keyboard, nothing fetched from anywhere.
#pragma once

#include <string>
#include <string_view>

namespace viewer {

std::string html_page(std::string_view svg, std::string_view title);

}  // namespace viewer
