// Which changed pairs of a diff report get a side-by-side page, under
// which name, and how the report links to it: pages drawn with the report
// (--view-all DIR), or the page that `--function NAME --view FOLDER`
// would draw into the report's own folder.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "cli/diff_report_rows.h"

namespace cli {

struct view_plan {
  // By the pair's old index: the name that --function takes for it (one
  // that finds this pair and no other).
  std::map<std::uint32_t, std::string> names;
};

// The changed pairs of `shown` with a name that finds them, each page
// under a file name of its own.
view_plan plan_views(const kernel::matching::match_state& state,
                     const std::vector<kernel::matching::diff_entry>& shown);

struct link_setting {
  std::string old_path, new_path;
  std::string report_folder;  // where the report is written ("" for the current folder)
  std::string view_dir;       // --view-all's, or "" for none
};

// The context the report's forms link with.
report_context link_context(const view_plan& plan, const link_setting& setting);

// The folder `--view` draws a pair's page into for the report to find it.
std::string page_folder(const link_setting& setting);

}  // namespace cli
