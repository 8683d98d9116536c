#include "matching/match_functions.h"

#include "matching/rounds.h"

namespace kernel::matching {

match_state match_functions(const fingerprint_table& old_table, const fingerprint_table& new_table,
                            const match_options& options) {
  match_state state(old_table, new_table);
  pair_stubs(state);
  pair_exact(state);
  if (!options.ignore_names) pair_names(state);
  pair_texts(state);
  pair_runs(state);
  // The neighbour round runs until it finds nothing more, so once the
  // similarity round adds nothing either, neither has anything left.
  do {
    pair_neighbours(state, options.neighbour_floor);
  } while (pair_similar(state, options.similarity_threshold) > 0);
  pair_twins(state);
  return state;
}

}  // namespace kernel::matching
