// Round 6: functions of equal text that no key can tell apart (stubs,
// wrappers, siblings) paired by where they stand. Between two pairs that
// keep their order on both sides, the unpaired functions form a run on
// each side; when the two runs are as long as each other and hold the same
// texts in the same order, the k-th of one is the k-th of the other.
#include <vector>

#include "matching/rounds.h"

namespace kernel::matching {
namespace {

using run = std::vector<std::uint32_t>;

// The unpaired functions of one side in [from, to), in address order.
template <typename is_free>
run unpaired_between(std::uint32_t from, std::uint32_t to, is_free free) {
  run found;
  for (std::uint32_t i = from; i < to; ++i) {
    if (free(i)) found.push_back(i);
  }
  return found;
}

bool same_texts(const match_state& state, const run& old_run, const run& new_run) {
  if (old_run.size() != new_run.size()) return false;
  for (std::size_t k = 0; k < old_run.size(); ++k) {
    if (state.old_table().functions[old_run[k]].text_digest != state.new_table().functions[new_run[k]].text_digest) {
      return false;
    }
  }
  return true;
}

std::size_t pair_run(match_state& state, const run& old_run, const run& new_run) {
  if (old_run.empty() || !same_texts(state, old_run, new_run)) return 0;
  for (std::size_t k = 0; k < old_run.size(); ++k) state.pair(old_run[k], new_run[k], match_round::runs);
  return old_run.size();
}

}  // namespace

std::size_t pair_runs(match_state& state) {
  const auto old_count = static_cast<std::uint32_t>(state.old_table().functions.size());
  const auto new_count = static_cast<std::uint32_t>(state.new_table().functions.size());
  const auto old_is_free = [&](std::uint32_t i) { return state.old_free(i); };
  const auto new_is_free = [&](std::uint32_t i) { return state.new_free(i); };

  // The pairs in the old side's order that also keep the new side's order
  // are the anchors; a pair that crosses an earlier one is passed over.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> anchors;
  for (std::uint32_t o = 0; o < old_count; ++o) {
    const std::uint32_t n = state.partner_of_old(o);
    if (n != UNPAIRED && (anchors.empty() || n > anchors.back().second)) anchors.emplace_back(o, n);
  }
  anchors.emplace_back(old_count, new_count);  // the run after the last pair

  std::size_t added = 0;
  std::uint32_t old_from = 0;
  std::uint32_t new_from = 0;
  for (const auto& [old_to, new_to] : anchors) {
    const run old_run = unpaired_between(old_from, old_to, old_is_free);
    const run new_run = unpaired_between(new_from, new_to, new_is_free);
    added += pair_run(state, old_run, new_run);
    old_from = old_to + 1;
    new_from = new_to + 1;
  }
  return added;
}

}  // namespace kernel::matching
