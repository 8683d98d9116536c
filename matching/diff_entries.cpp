/*
 * Turns the state of a matching into a flat list of entries and counts that list by kind and by
 * round. The pairs are first laid out by old index, so that one walk over the old table yields
 * pairs and lone functions together; the new side's leftovers follow. The summary is made from the
 * entries alone and needs no state.
 */
#include "matching/diff_report.h"
#include "matching/pair_confidence.h"
#include "matching/similarity.h"

namespace kernel::matching {
namespace {

// A pair is identical when its instructions are, every number included;
// two stubs of one import are a pair of stubs, whatever slot or
// relocation index each has.
entry_kind kind_of(const function_fingerprint& o, const function_fingerprint& n) {
  if (!o.import.empty() && o.import == n.import) return entry_kind::stub;
  // Both have to agree: the digest leaves numbers out, and the exact text masks location names.
  const bool same = o.text_digest == n.text_digest && o.exact_text == n.exact_text;
  return same ? entry_kind::identical : entry_kind::changed;
}

diff_entry pair_entry(const match_state& state, const matched_pair& p) {
  const function_fingerprint& o = state.old_table().functions[p.old_index];
  const function_fingerprint& n = state.new_table().functions[p.new_index];
  const bool digest_equal = o.text_digest == n.text_digest;
  const entry_kind kind = kind_of(o, n);
  // The first test that holds decides. A changed pair with equal digests can differ in its exact
  // text only, hence numbers; with other digests, 5 blocks against 5 give instructions and 5
  // against 6 control_flow.
  const change_kind change = kind != entry_kind::changed         ? change_kind::none
                             : digest_equal                     ? change_kind::numbers
                             : o.blocks.size() == n.blocks.size() ? change_kind::instructions
                                                                : change_kind::control_flow;
  const double similarity = jaccard(o.blocks, n.blocks);
  return {.kind = kind,
          .change = change,
          .old_index = p.old_index,
          .new_index = p.new_index,
          .round = p.round,
          .similarity = similarity,
          .confidence = pair_confidence(p.round, similarity),
          .blocks_matched = shared_count(o.pairing_keys, n.pairing_keys),
          .crc_equal = o.code_crc == n.code_crc,
          .digest_equal = digest_equal,
          .exact_equal = o.exact_text == n.exact_text};
}

}  // namespace

std::vector<diff_entry> diff_entries(const match_state& state) {
  // A null left here marks an old function without a pair.
  std::vector<const matched_pair*> pair_of_old(state.old_table().functions.size(), nullptr);
  for (const matched_pair& p : state.pairs()) pair_of_old[p.old_index] = &p;

  std::vector<diff_entry> entries;
  for (std::uint32_t o = 0; o < pair_of_old.size(); ++o) {
    entries.push_back(pair_of_old[o] != nullptr ? pair_entry(state, *pair_of_old[o])
                                                : diff_entry{.kind = entry_kind::only_old, .old_index = o});
  }
  for (std::uint32_t n = 0; n < state.new_table().functions.size(); ++n) {
    if (state.new_free(n)) entries.push_back({.kind = entry_kind::only_new, .new_index = n});
  }
  return entries;
}

diff_summary summarize(const std::vector<diff_entry>& entries) {
  diff_summary summary;
  for (const diff_entry& e : entries) {
    ++summary.kinds[static_cast<std::size_t>(e.kind)];
    // This has to come before the round is used: a lone entry holds just the default round and
    // would be counted as a pair of it.
    if (e.kind != entry_kind::identical && e.kind != entry_kind::changed) continue;  // lone, or stubs
    // Rounds count from 1 and the array from 0, so round 1 lands in slot 0.
    round_counts& counts = summary.rounds[static_cast<std::size_t>(e.round) - 1];
    ++(e.kind == entry_kind::identical ? counts.identical : counts.changed);
  }
  return summary;
}

}  // namespace kernel::matching
