// Which entries of a diff report are shown, and in what order: all in
// address order by default; or only the changed, the lone or the
// identical; sorted least similar first (where a fix hides), or largest
// first.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "matching/diff_report.h"

namespace kernel::matching {

enum class report_sort : std::uint8_t { address, similarity, size };
enum class report_filter : std::uint8_t { all, changed, lone, identical };

struct report_view {
  report_sort sort = report_sort::address;
  report_filter only = report_filter::all;
};

// The words of --sort and --only; nullopt for another word.
std::optional<report_sort> sort_named(std::string_view word);
std::optional<report_filter> filter_named(std::string_view word);

// The entries to show, from diff_entries' order.
std::vector<diff_entry> shown_entries(const match_state& state, const std::vector<diff_entry>& entries,
                                      const report_view& view);

}  // namespace kernel::matching
