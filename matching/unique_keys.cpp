#include "matching/unique_keys.h"

#include <algorithm>
#include <unordered_map>

namespace kernel::matching {
namespace {

// Who holds a key on one side: the first holder and how many there are.
struct holders {
  std::uint32_t first = UNPAIRED;
  std::uint32_t count = 0;
};

void count_holder(holders& h, std::uint32_t index) {
  if (h.count++ == 0) h.first = index;
}

}  // namespace

std::size_t pair_unique_keys(match_state& state, match_round round, const match_key& key) {
  struct both_sides {
    holders old_side;
    holders new_side;
  };
  std::unordered_map<std::string, both_sides> by_key;
  const auto& old_functions = state.old_table().functions;
  const auto& new_functions = state.new_table().functions;
  by_key.reserve(old_functions.size());
  for (std::uint32_t i = 0; i < old_functions.size(); ++i) {
    if (!state.old_free(i)) continue;
    if (auto k = key(old_functions[i])) count_holder(by_key[std::move(*k)].old_side, i);
  }
  for (std::uint32_t i = 0; i < new_functions.size(); ++i) {
    if (!state.new_free(i)) continue;
    if (auto k = key(new_functions[i])) {
      // A key the old side lacks can pair nothing.
      const auto found = by_key.find(*k);
      if (found != by_key.end()) count_holder(found->second.new_side, i);
    }
  }

  // In the old side's address order, so that the pairs come out the same on
  // every run.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> unique;
  for (const auto& [k, sides] : by_key) {
    if (sides.old_side.count == 1 && sides.new_side.count == 1) {
      unique.emplace_back(sides.old_side.first, sides.new_side.first);
    }
  }
  std::sort(unique.begin(), unique.end());
  for (const auto& [old_index, new_index] : unique) state.pair(old_index, new_index, round);
  return unique.size();
}

}  // namespace kernel::matching
