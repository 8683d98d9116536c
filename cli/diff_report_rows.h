// The changed and lone functions of a diff report as rows of a table, for
// the report's Markdown and HTML forms.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "matching/diff_report.h"

namespace cli {

// Where a row's side-by-side page is, and the command that draws it;
// an empty href: the row has none (a lone function, a shared name).
struct view_link {
  std::string href;
  std::string command;
};

struct report_context {
  std::string old_path, new_path;
  std::string links_note;  // what the links lead to, one sentence
  std::function<view_link(const kernel::matching::diff_entry&)> link_of;
};

struct report_row {
  const kernel::matching::diff_entry* entry = nullptr;
  std::string kind;    // "changed", "only-old", "only-new"
  std::string change;  // "instructions", or "" for a lone function
  std::string old_name, new_name;  // "" for no side
  std::string old_start, new_start;
  double similarity = -1;  // -1 for a lone function
  double confidence = -1;
  std::string blocks;  // "2/3/3", or ""
  int size = 0;        // the larger side's instructions
  // Of a side without a name of its own: its bytes, callers and strings.
  std::vector<std::string> details;
  view_link link;
};

// The shown entries that are changed or lone, in their order.
std::vector<report_row> changed_and_lone_rows(const kernel::matching::match_state& state,
                                              const std::vector<kernel::matching::diff_entry>& shown,
                                              const report_context& context);

std::string markdown_report(const kernel::matching::match_state& state,
                            const std::vector<kernel::matching::diff_entry>& entries,
                            const std::vector<kernel::matching::diff_entry>& shown, const report_context& context);
std::string html_report(const kernel::matching::match_state& state,
                        const std::vector<kernel::matching::diff_entry>& entries,
                        const std::vector<kernel::matching::diff_entry>& shown, const report_context& context);

}  // namespace cli
