// Round 5: what is left, by how alike the blocks' texts are. Each unpaired
// function's best partner is the unpaired function of the other side most
// alike to it; a tie for the best leaves it without one. Two functions that
// are each other's best partner and at least `threshold` alike are paired.
// Candidates are found through the blocks they share, leaving out texts
// common to so many functions that they tell nothing apart.
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "matching/rounds.h"
#include "matching/similarity.h"

namespace kernel::matching {
namespace {

// A block text in more functions than this finds no candidates.
constexpr std::size_t COMMON_TEXT = 64;

struct best_partner {
  std::uint32_t index = UNPAIRED;
  double similarity = 0;
};

using free_list = std::vector<std::uint32_t>;

// Block text to the unpaired functions that hold it.
std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> block_index(const fingerprint_table& table,
                                                                          const free_list& free) {
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> index;
  for (const std::uint32_t f : free) {
    for (const std::uint64_t block : table.functions[f].blocks) index[block].push_back(f);
  }
  return index;
}

// For each function of `from`, its best partner among `to`.
std::vector<best_partner> best_partners(const fingerprint_table& from_table, const free_list& from,
                                        const fingerprint_table& to_table, const free_list& to) {
  const auto index = block_index(to_table, to);
  std::vector<best_partner> best(from_table.functions.size());
  std::vector<std::uint32_t> candidates;
  std::vector<bool> seen(to_table.functions.size(), false);
  for (const std::uint32_t f : from) {
    const auto& blocks = from_table.functions[f].blocks;
    candidates.clear();
    for (const std::uint64_t block : blocks) {
      const auto holders = index.find(block);
      if (holders == index.end() || holders->second.size() > COMMON_TEXT) continue;
      for (const std::uint32_t c : holders->second) {
        if (!seen[c]) {
          seen[c] = true;
          candidates.push_back(c);
        }
      }
    }
    best_partner& mine = best[f];
    bool tied = false;
    for (const std::uint32_t c : candidates) {
      seen[c] = false;
      // The index is at most the smaller count over the larger one: a
      // candidate that cannot reach the best so far is not compared.
      const auto& other = to_table.functions[c].blocks;
      const double bound = static_cast<double>(std::min(blocks.size(), other.size())) /
                           static_cast<double>(std::max(blocks.size(), other.size()));
      if (bound < mine.similarity) continue;
      const double s = jaccard(blocks, other);
      if (s > mine.similarity) {
        mine = {.index = c, .similarity = s};
        tied = false;
      } else if (s == mine.similarity) {
        tied = true;
      }
    }
    if (tied) mine = {};
  }
  return best;
}

free_list unpaired(std::size_t count, const auto& is_free) {
  free_list free;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (is_free(i)) free.push_back(i);
  }
  return free;
}

}  // namespace

std::size_t pair_similar(match_state& state, double threshold) {
  const fingerprint_table& old_table = state.old_table();
  const fingerprint_table& new_table = state.new_table();
  const free_list old_free =
      unpaired(old_table.functions.size(), [&](std::uint32_t i) { return state.old_free(i); });
  const free_list new_free =
      unpaired(new_table.functions.size(), [&](std::uint32_t i) { return state.new_free(i); });
  const auto old_best = best_partners(old_table, old_free, new_table, new_free);
  const auto new_best = best_partners(new_table, new_free, old_table, old_free);

  std::size_t added = 0;
  for (const std::uint32_t o : old_free) {
    const best_partner& mine = old_best[o];
    if (mine.index == UNPAIRED || mine.similarity < threshold) continue;
    if (new_best[mine.index].index != o) continue;
    added += state.pair(o, mine.index, match_round::similarity) ? 1u : 0u;
  }
  return added;
}

}  // namespace kernel::matching
