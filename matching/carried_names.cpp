/*
 * Turns a matching's pairs into renames for the new side. Each pair's confidence is worked out
 * afresh from its round and the similarity of both block lists.
 */
#include "matching/carried_names.h"

#include <set>

#include "matching/pair_confidence.h"
#include "matching/similarity.h"

namespace kernel::matching {

bool carries_name(const match_state& state, const matched_pair& pair) {
  const function_fingerprint& o = state.old_table().functions[pair.old_index];
  const function_fingerprint& n = state.new_table().functions[pair.new_index];
  return pair_confidence(pair.round, jaccard(o.blocks, n.blocks)) >= CARRIED_NAME_CONFIDENCE;
}

name_changes carried_names(const match_state& state) {
  std::set<std::string> taken;
  for (const function_fingerprint& f : state.new_table().functions) taken.insert(f.name);
  name_changes changes;
  for (const matched_pair& p : state.pairs()) {
    const function_fingerprint& o = state.old_table().functions[p.old_index];
    const function_fingerprint& n = state.new_table().functions[p.new_index];
    if (n.own_name || !o.own_name || !carries_name(state, p)) continue;
    // The insert fails for a name the new side holds or an earlier pair has given: of two old
    // functions named `init`, the first pair's wins.
    if (taken.insert(o.name).second) changes.emplace(n.name, o.name);
  }
  return changes;
}

}  // namespace kernel::matching
