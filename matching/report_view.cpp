#include "matching/report_view.h"

#include <algorithm>
#include <tuple>

namespace kernel::matching {
namespace {

bool kept(const diff_entry& e, report_filter only) {
  switch (only) {
    case report_filter::all: return true;
    case report_filter::changed: return e.kind == entry_kind::changed;
    case report_filter::lone: return e.kind == entry_kind::only_old || e.kind == entry_kind::only_new;
    case report_filter::identical: return e.kind == entry_kind::identical;
  }
  return true;
}

bool is_pair(const diff_entry& e) { return e.old_index != UNPAIRED && e.new_index != UNPAIRED; }

// The larger side's instructions.
std::int32_t size_of(const match_state& state, const diff_entry& e) {
  std::int32_t size = 0;
  if (e.old_index != UNPAIRED) size = state.old_table().functions[e.old_index].instructions;
  if (e.new_index != UNPAIRED) size = std::max(size, state.new_table().functions[e.new_index].instructions);
  return size;
}

}  // namespace

std::optional<report_sort> sort_named(std::string_view word) {
  if (word == "address") return report_sort::address;
  if (word == "similarity") return report_sort::similarity;
  if (word == "size") return report_sort::size;
  return std::nullopt;
}

std::optional<report_filter> filter_named(std::string_view word) {
  if (word == "changed") return report_filter::changed;
  if (word == "lone") return report_filter::lone;
  if (word == "identical") return report_filter::identical;
  return std::nullopt;
}

std::vector<diff_entry> shown_entries(const match_state& state, const std::vector<diff_entry>& entries,
                                      const report_view& view) {
  std::vector<diff_entry> shown;
  std::copy_if(entries.begin(), entries.end(), std::back_inserter(shown),
               [&](const diff_entry& e) { return kept(e, view.only); });
  // Stable: among equals the address order stays.
  if (view.sort == report_sort::similarity) {
    // Pairs least similar first, then the lone functions.
    std::stable_sort(shown.begin(), shown.end(), [](const diff_entry& a, const diff_entry& b) {
      return std::tuple(!is_pair(a), a.similarity) < std::tuple(!is_pair(b), b.similarity);
    });
  } else if (view.sort == report_sort::size) {
    std::stable_sort(shown.begin(), shown.end(), [&](const diff_entry& a, const diff_entry& b) {
      return size_of(state, a) > size_of(state, b);
    });
  }
  return shown;
}

}  // namespace kernel::matching
