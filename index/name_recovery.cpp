#include "index/name_recovery.h"

#include <algorithm>

namespace indexing {
namespace {

bool sure(const search_match& m) {
  return m.kind != match_kind::similar || m.similarity >= NAMING_SIMILARITY;
}

// Another name among the matches as good as the best: of the same kind when
// the best shares its text (an exact match outranks one of the same text,
// which outranks one of the same text but for its targets), or alike
// within the margin.
bool rivalled(const std::vector<search_match>& matches, const search_match& best) {
  return std::any_of(matches.begin(), matches.end(), [&](const search_match& m) {
    if (!m.function.own_name || m.function.name == best.function.name) return false;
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
