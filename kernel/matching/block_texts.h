// The blocks of an analysed function as a multiset of their normalized
// texts: the same whatever addresses the code and its data have, and
// mostly the same when a few blocks of the function change.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/function_graph.h"

namespace kernel::matching {

// One 64-bit hash per block (the block's instructions in discovery order,
// their normalized texts each ended by a line feed), sorted. Equal texts
// get distinct values by their count so far, so that comparing the
// vectors as sets compares the blocks as a multiset.
std::vector<std::uint64_t> block_text_hashes(const function_graph& graph);

}  // namespace kernel::matching
