// How sure a pair of the matching is, from 0 to 1, by the round that made
// it and the similarity of its blocks: the share of such pairs that were
// right where names could tell (docs/diff.md gives the measurements).
#pragma once

#include "matching/match_state.h"

namespace kernel::matching {

double pair_confidence(match_round round, double similarity);

}  // namespace kernel::matching
