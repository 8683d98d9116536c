// qtrell diff --function NAME --view DIR: the two graphs of one matched
// pair side by side in one HTML page, their blocks coloured by whether
// their texts are on the other side, with the blocks' pairing and
// instructions as data for the page's script (cli/diff_view_data.h).
#pragma once

#include <string>

#include "cli/database_source.h"
#include "matching/match_state.h"

namespace cli {

struct diff_view_request {
  std::string old_path, new_path;
  load_options load;
  std::string function_name;  // either side's name of the pair
  std::string output_dir;
};

// Writes the pair's two GDL files, their SVG pictures and DIR/NAME.html,
// and prints the page's path. Exit status 0, or 2 with one line on
// standard error when the name names no pair or a file cannot be made.
int view_matched_pair(const diff_view_request& request, const kernel::matching::match_state& state);

}  // namespace cli
