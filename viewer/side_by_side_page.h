// Two SVG pictures side by side in one self-contained HTML page, each in a
// pane of its own that scrolls, under a legend of fill colours; nothing
// fetched from anywhere.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "viewer/gdl_graph.h"

namespace viewer {

struct legend_entry {
  rgb fill;
  std::string meaning;
};

struct side_by_side {
  std::string title;
  std::string left_caption, right_caption;
  std::string_view left_svg, right_svg;
  std::vector<legend_entry> legend;
};

std::string side_by_side_page(const side_by_side& page);

}  // namespace viewer
