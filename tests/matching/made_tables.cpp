#include "tests/matching/made_tables.h"

#include <algorithm>

namespace test {

kernel::matching::fingerprint_table made_table(const std::vector<made_function>& functions) {
  kernel::matching::fingerprint_table table;
  addr_t start = 0x1000;
  for (const made_function& f : functions) {
    table.functions.push_back({.start = start,
                               .name = f.name,
                               .own_name = f.own_name,
                               .code_crc = f.code_crc,
                               .text_digest = f.text_digest,
                               .callees = f.callees,
                               .blocks = f.blocks,
                               .pairing_keys = f.blocks,
                               .has_siblings = false,
                               .shape = f.shape != 0 ? f.shape : 0x8000'0000'0000'0000ULL + start,
                               .exact_text = f.exact_text,
                               .import = f.import,
                               .instructions = f.instructions,
                               .bytes = 0,
                               .strings = {}});
    start += 0x10;
  }
  kernel::matching::mark_siblings(table.functions);
  table.callers = kernel::matching::callers_of(table.functions);
  return table;
}

std::vector<std::string> pair_names(const kernel::matching::match_state& state) {
  std::vector<kernel::matching::matched_pair> pairs = state.pairs();
  // Sorted so that the result does not depend on which round found a pair first.
  std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.old_index < b.old_index; });
  std::vector<std::string> names;
  for (const auto& p : pairs) {
    names.push_back(state.old_table().functions[p.old_index].name + " -> " +
                    state.new_table().functions[p.new_index].name + " @" +
                    std::to_string(static_cast<int>(p.round)));
  }
  return names;
}

}  // namespace test
