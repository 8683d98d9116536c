#include "matching/block_pairing.h"

#include <unordered_map>

namespace kernel::matching {
namespace {

std::uint64_t key_of(const block_text& block) { return pairing_key(block.hash, block.exact); }

}  // namespace

block_changes pair_blocks(std::span<const block_text> old_blocks, std::span<const block_text> new_blocks) {
  block_changes changes{.old_blocks = std::vector(old_blocks.size(), block_change::changed),
                        .new_blocks = std::vector(new_blocks.size(), block_change::added),
                        .old_partners = std::vector<std::optional<std::size_t>>(old_blocks.size())};
  // The new blocks of each text not yet taken, first first.
  std::unordered_multimap<std::uint64_t, std::size_t> free_new;
  for (std::size_t n = new_blocks.size(); n-- > 0;) free_new.emplace(key_of(new_blocks[n]), n);
  for (std::size_t o = 0; o < old_blocks.size(); ++o) {
    const auto taken = free_new.find(key_of(old_blocks[o]));
    if (taken == free_new.end()) continue;
    changes.old_blocks[o] = block_change::unchanged;
    changes.new_blocks[taken->second] = block_change::unchanged;
    changes.old_partners[o] = taken->second;
    free_new.erase(taken);
  }
  return changes;
}

}  // namespace kernel::matching
