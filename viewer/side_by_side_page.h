// Two SVG pictures side by side in one self-contained HTML page, each in a
// pane of its own, under a legend of fill colours and the buttons that go
// from change to change. The page's script (viewer/side_by_side/) reads
// the pairing of the blocks from the page's data; pan and zoom come from
// a library built into qtrell. Nothing is fetched from anywhere.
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
  // A JSON document for the script: the blocks of each side, how they
  // pair and their instructions (see cli/diff_view_data.h).
  std::string data_json;
};

std::string side_by_side_page(const side_by_side& page);

// JSON text made safe inside a script element: every "<" as its escape, so
// that no "</script>" or "<!--" in a string can end or hide the element.
std::string script_safe_json(std::string_view json);

}  // namespace viewer
