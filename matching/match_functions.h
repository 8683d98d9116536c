// Pairs the functions of two builds one to one, in rounds from the surest
// to the least sure, each among the functions the earlier ones left.
#pragma once

#include "matching/match_state.h"

namespace kernel::matching {

// The least similarity (see similarity.h) at which round 5 pairs two
// functions; measured on two releases of a large library (see bench/).
inline constexpr double DEFAULT_SIMILARITY_THRESHOLD = 0.5;
// The least similarity at which round 4 pairs two neighbours that only one
// stretch between anchors proposes: below it, 7 in 100 such pairs were
// wrong, above it next to none (measured as above).
inline constexpr double DEFAULT_NEIGHBOUR_FLOOR = 0.1;

struct match_options {
  bool ignore_names = false;  // leave out round 2
  double similarity_threshold = DEFAULT_SIMILARITY_THRESHOLD;
  double neighbour_floor = DEFAULT_NEIGHBOUR_FLOOR;
};

// The stubs (round 0), then rounds 1, 2, 3 and 6 once each; then 4 and 5
// in turn while round 5 adds pairs, since every pair gives the neighbour
// round new anchors and leaves the similarity round fewer functions to
// choose among; round 7 last, for the functions of equal text that nothing
// else could tell apart.
match_state match_functions(const fingerprint_table& old_table, const fingerprint_table& new_table,
                            const match_options& options);

}  // namespace kernel::matching
