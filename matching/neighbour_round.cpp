// Round 4: pairs found through the calls of pairs already made. Take a
// pair's callees on both sides in call-site order (and its callers in
// address order); the callees that are paired with each other, in the same
// order on both sides, are anchors. Where the stretch between two anchors
// holds exactly one unpaired function on each side, those two are
// proposed. A proposal stands when no other pair proposes another partner
// for either function, the two are not stubs of two imports, and either
// two stretches or more propose it, or the two are at least the floor
// alike, or one of them is a single block and their sizes are within half
// of each other: where their blocks have next to nothing in common, one
// stretch's lone function is too often another function (code inlined
// into its caller at one level and not at the other). The round repeats
// while it adds pairs.
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "matching/rounds.h"
#include "matching/similarity.h"

namespace kernel::matching {
namespace {

using sequence = std::vector<std::uint32_t>;
using proposal = std::pair<std::uint32_t, std::uint32_t>;  // old, new

// Where each function stands in a sequence of the new side.
std::unordered_map<std::uint32_t, std::size_t> positions_of(const sequence& items) {
  std::unordered_map<std::uint32_t, std::size_t> positions;
  positions.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) positions.emplace(items[i], i);
  return positions;
}

// The one unpaired function of a stretch [from, to) or UNPAIRED when there
// is none or more than one.
template <typename is_free>
std::uint32_t lone_unpaired(const sequence& items, std::size_t from, std::size_t to, is_free free) {
  std::uint32_t lone = UNPAIRED;
  for (std::size_t i = from; i < to; ++i) {
    if (!free(items[i])) continue;
    if (lone != UNPAIRED) return UNPAIRED;
    lone = items[i];
  }
  return lone;
}

void propose_between_anchors(const match_state& state, const sequence& old_items, const sequence& new_items,
                             std::vector<proposal>& proposals) {
  if (old_items.empty() || new_items.empty()) return;
  const auto new_positions = positions_of(new_items);
  const auto old_is_free = [&](std::uint32_t i) { return state.old_free(i); };
  const auto new_is_free = [&](std::uint32_t i) { return state.new_free(i); };

  std::size_t old_from = 0;
  std::size_t new_from = 0;
  const auto close_stretch = [&](std::size_t old_to, std::size_t new_to) {
    const std::uint32_t o = lone_unpaired(old_items, old_from, old_to, old_is_free);
    const std::uint32_t n = lone_unpaired(new_items, new_from, new_to, new_is_free);
    if (o != UNPAIRED && n != UNPAIRED) proposals.emplace_back(o, n);
  };
  for (std::size_t i = 0; i < old_items.size(); ++i) {
    const std::uint32_t partner = state.partner_of_old(old_items[i]);
    if (partner == UNPAIRED) continue;
    const auto found = new_positions.find(partner);
    // An anchor out of order says the two sides were rearranged: no stretch.
    if (found == new_positions.end() || found->second < new_from) continue;
    close_stretch(i, found->second);
    old_from = i + 1;
    new_from = found->second + 1;
  }
  close_stretch(old_items.size(), new_items.size());
}

struct supported_proposal {
  proposal functions;
  std::size_t support = 0;  // how many stretches proposed it
};

// Proposals whose two functions nobody proposes otherwise.
std::vector<supported_proposal> unambiguous(std::vector<proposal> proposals) {
  std::sort(proposals.begin(), proposals.end());
  std::vector<supported_proposal> distinct;
  for (const proposal& p : proposals) {
    if (distinct.empty() || distinct.back().functions != p) distinct.push_back({p, 0});
    ++distinct.back().support;
  }
  std::unordered_map<std::uint32_t, std::uint32_t> per_old;
  std::unordered_map<std::uint32_t, std::uint32_t> per_new;
  for (const supported_proposal& p : distinct) {
    ++per_old[p.functions.first];
    ++per_new[p.functions.second];
  }
  std::vector<supported_proposal> standing;
  for (const supported_proposal& p : distinct) {
    if (per_old[p.functions.first] == 1 && per_new[p.functions.second] == 1) standing.push_back(p);
  }
  return standing;
}

// A single block against a single block is alike or not at all: the
// similarity says nothing of a small function that changed.
bool single_block_of_like_size(const function_fingerprint& o, const function_fingerprint& n) {
  if (o.blocks.size() != 1 && n.blocks.size() != 1) return false;
  const auto [fewer, more] = std::minmax(o.instructions, n.instructions);
  return 2 * more <= 3 * fewer;
}

bool stands(const match_state& state, const supported_proposal& p, double floor) {
  const function_fingerprint& o = state.old_table().functions[p.functions.first];
  const function_fingerprint& n = state.new_table().functions[p.functions.second];
  // A stub is its import: two stubs of two imports are two functions.
  if (!o.import.empty() && !n.import.empty() && o.import != n.import) return false;
  return p.support >= 2 || jaccard(o.blocks, n.blocks) >= floor || single_block_of_like_size(o, n);
}

std::size_t one_sweep(match_state& state, double floor) {
  const fingerprint_table& old_table = state.old_table();
  const fingerprint_table& new_table = state.new_table();
  std::vector<proposal> proposals;
  for (const matched_pair& p : state.pairs()) {
    propose_between_anchors(state, old_table.functions[p.old_index].callees,
                            new_table.functions[p.new_index].callees, proposals);
    propose_between_anchors(state, old_table.callers[p.old_index], new_table.callers[p.new_index], proposals);
  }
  std::size_t added = 0;
  for (const supported_proposal& p : unambiguous(std::move(proposals))) {
    if (!stands(state, p, floor)) continue;
    added += state.pair(p.functions.first, p.functions.second, match_round::neighbours) ? 1u : 0u;
  }
  return added;
}

}  // namespace

std::size_t pair_neighbours(match_state& state, double floor) {
  std::size_t added = 0;
  for (std::size_t sweep = one_sweep(state, floor); sweep > 0; sweep = one_sweep(state, floor)) added += sweep;
  return added;
}

}  // namespace kernel::matching
