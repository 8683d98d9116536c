// The blocks of a changed pair of functions told apart by their texts, as
// `qtrell diff --view` colours them: a block is unchanged where the other
// side has a block of the same normalized and exact texts (exact_text.h).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "matching/block_texts.h"

namespace kernel::matching {

enum class block_change : std::uint8_t {
  unchanged,  // its text is the text of a block on the other side
  changed,    // an old block whose text the new side lacks: edited or gone
  added,      // a new block whose text the old side lacks
};

struct block_changes {
  std::vector<block_change> old_blocks;  // one per old block, in its order
  std::vector<block_change> new_blocks;  // one per new block, in its order
  // For each unchanged old block, the new block it pairs with.
  std::vector<std::optional<std::size_t>> old_partners;
};

// The key of a block's two texts: a block is unchanged only when its
// instructions are, every number included.
constexpr std::uint64_t pairing_key(std::uint64_t hash, std::uint64_t exact) noexcept {
  return hash ^ (exact * 0x9e3779b97f4a7c15ULL);
}

// Each old block in turn takes the first new block of the same text that
// no earlier one took: a text that several blocks share pairs as often as
// both sides have it.
block_changes pair_blocks(std::span<const block_text> old_blocks, std::span<const block_text> new_blocks);

}  // namespace kernel::matching
