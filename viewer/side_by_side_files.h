// The side-by-side page's style sheet and script, and the pan-and-zoom
// library with its licence, built into qtrell from viewer/side_by_side/
// and node_modules/ so that the page it writes needs nothing else.
#pragma once

#include <string_view>

namespace viewer {

// The file of that exact name ("side_by_side.js", "svg-pan-zoom.min.js",
// "LICENSE"); empty for any other name.
std::string_view side_by_side_file(std::string_view name);

}  // namespace viewer
