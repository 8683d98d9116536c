// The names a newer build's functions take from the older build they were
// matched with: a function known only by a made-up name (`sub_…`) takes its
// partner's own name where the pair is sure enough to say so.
#pragma once

#include <string>

#include "kernel/name_changes.h"
#include "matching/match_state.h"

namespace kernel::matching {

// The least confidence (pair_confidence.h) of a pair that gives its name:
// every pair of an import, a name or a unique text, round 4's from a
// similarity of 0.2 and round 5's from 0.5, but no twin paired by address
// order alone. On the bench's stripped builds a lower bound gave wrong
// names and this one none (docs/diff.md).
inline constexpr double CARRIED_NAME_CONFIDENCE = 0.94;

// Whether a pair is sure enough to carry the old function's name over.
bool carries_name(const match_state& state, const matched_pair& pair);

// Made-up name of a new function -> its old partner's own name, for every
// pair that carries its name, but for names the new build holds already
// (a name is never given twice).
name_changes carried_names(const match_state& state);

}  // namespace kernel::matching
