// The names a newer build's functions take from the older build they were
// matched with: a function known only by a made-up name (`sub_…`) takes its
// partner's own name where the pair is sure enough to say so.
#pragma once

#include <string>

#include "kernel/name_changes.h"
#include "matching/match_state.h"

namespace kernel::matching {

// Rounds 4 and 5 pair functions by where they stand and by how alike their
// blocks are; such a pair gives a name only when its blocks are at least
// this alike: a pair of round 4 at least 0.2 (on the bench's pairs, a lower
// bound gave wrong names, this one none), one of round 5 at least 0.5, its
// default threshold, whatever threshold the matching ran with (see
// docs/diff.md). Every other round's pairs give theirs.
inline constexpr double CARRIED_NEIGHBOUR_SIMILARITY = 0.2;
inline constexpr double CARRIED_SIMILAR_SIMILARITY = 0.5;

// Whether a pair is sure enough to carry the old function's name over.
bool carries_name(const match_state& state, const matched_pair& pair);

// Made-up name of a new function -> its old partner's own name, for every
// pair that carries its name, but for names the new build holds already
// (a name is never given twice).
name_changes carried_names(const match_state& state);

}  // namespace kernel::matching
