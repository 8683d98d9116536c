#include "matching/match_state.h"

namespace kernel::matching {

match_state::match_state(const fingerprint_table& old_table, const fingerprint_table& new_table)
    : old_(&old_table),
      new_(&new_table),
      old_to_new_(old_table.functions.size(), UNPAIRED),
      new_to_old_(new_table.functions.size(), UNPAIRED) {}

bool match_state::pair(std::uint32_t old_index, std::uint32_t new_index, match_round round) {
  if (!old_free(old_index) || !new_free(new_index)) return false;
  old_to_new_[old_index] = new_index;
  new_to_old_[new_index] = old_index;
  pairs_.push_back({.old_index = old_index, .new_index = new_index, .round = round});
  return true;
}

}  // namespace kernel::matching
