/*
 * Runs the pairing rounds over one shared state, the keyed ones first. Neighbour and similarity
 * rounds then alternate, since each works on the pairs left by the other, until both return 0 in
 * one turn.
 */
#include "kernel/matching/match_functions.h"

#include "kernel/matching/rounds.h"

namespace kernel::matching {

match_state match_functions(const fingerprint_table& old_table, const fingerprint_table& new_table,
                            const match_options& options) {
  match_state state(old_table, new_table);
  pair_exact(state);
  if (!options.ignore_names) pair_names(state);
  pair_texts(state);
  for (;;) {
    const std::size_t by_neighbours = pair_neighbours(state);
    const std::size_t by_similarity = pair_similar(state, options.similarity_threshold);
    if (by_neighbours + by_similarity == 0) break;
  }
  return state;
}

}  // namespace kernel::matching
