// Round 7, the last: functions of equal text still unpaired once every
// other round has had its say. A twin at the very same start on the other
// side is that function; past those, a text that as many unpaired
// functions hold on each side pairs them in address order, the order that
// a build keeps its functions in. A text held more often on one side pairs
// none by order: which of them went cannot be told.
#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "matching/rounds.h"

namespace kernel::matching {
namespace {

std::size_t pair_same_starts(match_state& state) {
  std::unordered_map<addr_t, std::uint32_t> new_by_start;
  const auto& new_functions = state.new_table().functions;
  for (std::uint32_t n = 0; n < new_functions.size(); ++n) {
    if (state.new_free(n)) new_by_start.emplace(new_functions[n].start, n);
  }
  std::size_t added = 0;
  const auto& old_functions = state.old_table().functions;
  for (std::uint32_t o = 0; o < old_functions.size(); ++o) {
    if (!state.old_free(o)) continue;
    const auto found = new_by_start.find(old_functions[o].start);
    if (found == new_by_start.end()) continue;
    if (new_functions[found->second].text_digest != old_functions[o].text_digest) continue;
    if (state.pair(o, found->second, match_round::twins)) ++added;
  }
  return added;
}

struct holders {
  std::vector<std::uint32_t> old_side;
  std::vector<std::uint32_t> new_side;
};

// Texts by shape, so that a text is judged among its siblings (those that
// differ only in numbers, see text_shape.h); ordered, so that the pairs
// come out the same on every run.
using texts_by_shape = std::map<std::uint64_t, std::map<std::string, holders>>;

texts_by_shape unpaired_by_shape(const match_state& state) {
  texts_by_shape groups;
  const auto& old_functions = state.old_table().functions;
  const auto& new_functions = state.new_table().functions;
  for (std::uint32_t o = 0; o < old_functions.size(); ++o) {
    const function_fingerprint& f = old_functions[o];
    if (state.old_free(o)) groups[f.shape][f.text_digest].old_side.push_back(o);
  }
  for (std::uint32_t n = 0; n < new_functions.size(); ++n) {
    const function_fingerprint& f = new_functions[n];
    if (state.new_free(n)) groups[f.shape][f.text_digest].new_side.push_back(n);
  }
  return groups;
}

// Siblings swap their numbers between releases: one text held by one
// function on each side says nothing while a sibling's text is held on one
// side alone. So a group pairs only when each of its texts is held as
// often on both sides.
bool counts_agree(const std::map<std::string, holders>& texts) {
  return std::all_of(texts.begin(), texts.end(),
                     [](const auto& text) { return text.second.old_side.size() == text.second.new_side.size(); });
}

std::size_t pair_equal_counts(match_state& state) {
  std::size_t added = 0;
  for (const auto& [shape, texts] : unpaired_by_shape(state)) {
    if (!counts_agree(texts)) continue;
    for (const auto& [text, sides] : texts) {
      for (std::size_t k = 0; k < sides.old_side.size(); ++k) {
        if (state.pair(sides.old_side[k], sides.new_side[k], match_round::twins)) ++added;
      }
    }
  }
  return added;
}

}  // namespace

std::size_t pair_twins(match_state& state) {
  const std::size_t same_starts = pair_same_starts(state);
  return same_starts + pair_equal_counts(state);
}

}  // namespace kernel::matching
