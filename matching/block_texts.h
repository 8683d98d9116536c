// The blocks of an analysed function as a multiset of their normalized
// texts: the same whatever addresses the code and its data have, and
// mostly the same when a few blocks of the function change.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/function_graph.h"
#include "kernel/digested_texts.h"

namespace kernel::matching {

struct function_texts {
  // One 64-bit hash per block (the block's instructions in discovery order,
  // their normalized texts each ended by a line feed), sorted. Equal texts
  // get distinct values by their count so far, so that comparing the
  // vectors as sets compares the blocks as a multiset.
  std::vector<std::uint64_t> blocks;
  // The whole text's shape (see text_shape.h).
  std::uint64_t shape = 0;
  // The blocks as `diff --view` pairs them (pairing_key of block_pairing.h
  // over both texts), repeats counted and sorted as above: the blocks two
  // functions share are those both vectors hold. Empty unless the blocks'
  // exact texts were given.
  std::vector<std::uint64_t> pairing_keys;
};

// Both from one pass over the function's instructions, with the normalized
// texts its analysis gave the host's digest (one per code item of the
// instruction list, in its order), or the texts normalized anew where
// those do not line up with the instructions. exact_blocks, one per block
// in the order of the instruction list (exact_texts_of of exact_text.h),
// gives the pairing keys.
function_texts function_texts_of(const function_graph& graph, const digested_texts& digested,
                                 std::span<const std::uint64_t> exact_blocks = {});

struct block_text {
  addr_t start = 0;
  std::uint64_t hash = 0;  // of its normalized text, as above, before repeats are counted
  std::uint64_t exact = 0;  // of its instructions' exact texts (see exact_text.h)
  friend bool operator==(const block_text&, const block_text&) = default;
};

// Each block's start and text hashes, in the order of the instruction list.
std::vector<block_text> block_texts_of(const function_graph& graph, const digested_texts& digested);

}  // namespace kernel::matching
