// The rounds of the matching, each among the functions still unpaired.
// Each returns how many pairs it added.
#pragma once

#include <cstddef>

#include "matching/match_state.h"

namespace kernel::matching {

// 0: import stubs of the same import, unique on both sides (see
// import_stub.h): their slots and relocation indexes say nothing.
std::size_t pair_stubs(match_state& state);
// 1: the same code and text, unique on both sides.
std::size_t pair_exact(match_state& state);
// 2: the same name, where both are the file's own.
std::size_t pair_names(match_state& state);
// 3: the same text, unique on both sides (code that moved).
std::size_t pair_texts(match_state& state);
// 4: from the pairs outward, through calls (see neighbour_round.cpp); a
// pair that one stretch alone proposes must be at least `floor` alike.
std::size_t pair_neighbours(match_state& state, double floor);
// 5: alike blocks, mutual best and at least `threshold` alike.
std::size_t pair_similar(match_state& state, double threshold);
// 6: between two pairs, runs of unpaired functions with the same texts in
// the same order (see run_round.cpp).
std::size_t pair_runs(match_state& state);
// 7: among the unpaired of equal text, those at the same start, then all
// of a text that as many hold on each side, in address order.
std::size_t pair_twins(match_state& state);

}  // namespace kernel::matching
