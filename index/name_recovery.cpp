#include "index/name_recovery.h"

#include <algorithm>

namespace indexing {
namespace {

bool sure(const search_match& m) {
  switch (m.kind) {
    case match_kind::similar:
      return m.similarity >= NAMING_SIMILARITY ||
             (m.similarity >= NAMING_PLACED_SIMILARITY && m.neighbours >= 1);
    // Placed by its neighbours, unless both have sketches and they share
    // not one minimum: between -O2 and -O3 builds that keeps 13 of 33
    // wrong names out at a cost of 17 right ones.
    case match_kind::neighbours: return !m.function.similarity || m.similarity > 0;
    default: return true;
  }
}

// Another name among the matches as good as the best, with as many of the
// function's neighbours behind it: of the same kind when
// the best shares its text (an exact match outranks one of the same text,
// which outranks one of the same text but for its targets), or alike
// within the margin.
bool rivalled(const std::vector<search_match>& matches, const search_match& best) {
  return std::any_of(matches.begin(), matches.end(), [&](const search_match& m) {
    if (!m.function.own_name || m.function.name == best.function.name) return false;
    // Fewer of the function's neighbours placed it there, where at least
    // two placed the best: one alone misleads across optimisation levels.
    if (m.neighbours < best.neighbours && best.neighbours >= NAMING_NEIGHBOURS) return false;
    if (best.kind != match_kind::similar) return m.kind == best.kind;
    return m.similarity >= best.similarity - NAMING_MARGIN;
  });
}

}  // namespace

std::optional<std::string> recovered_name(const std::vector<search_match>& matches) {
  const auto best = std::find_if(matches.begin(), matches.end(),
                                 [](const search_match& m) { return m.function.own_name; });
  if (best == matches.end() || !sure(*best) || rivalled(matches, *best)) return std::nullopt;
  return best->function.name;
}

}  // namespace indexing
