#include "index/search_matches.h"

#include <algorithm>
#include <set>
#include <tuple>

namespace indexing {
namespace {

// A function is listed once, as its best kind of match.
using seen_functions = std::set<std::pair<std::string, addr_t>>;

// Functions of the same text (exact when their code is the same too), then
// of the same text but for branch targets.
void add_text_matches(const indexed_function& query, const index_file& index, std::vector<search_match>& matches,
                      seen_functions& seen) {
  auto found = index.with_blind_text(query.blind_digest, query.text_digest, query.code_crc);
  for (std::size_t i = 0; i < found.functions.size(); ++i) {
    found_function& f = found.functions[i];
    if (!seen.emplace(f.file, f.start).second) continue;
    const match_kind kind = i >= found.same_text          ? match_kind::targets
                            : f.code_crc == query.code_crc ? match_kind::exact
                                                           : match_kind::text;
    matches.push_back({.kind = kind, .similarity = 1.0, .function = std::move(f)});
  }
}

void add_similar_matches(const indexed_function& query, const index_file& index, double min_similarity,
                         std::vector<search_match>& matches, seen_functions& seen) {
  if (!query.similarity) return;
  for (found_function& f : index.alike(*query.similarity)) {
    if (!f.similarity) continue;
    const double similarity = estimated_similarity(*query.similarity, *f.similarity);
    if (similarity < min_similarity || !seen.emplace(f.file, f.start).second) continue;
    matches.push_back({.kind = match_kind::similar, .similarity = similarity, .function = std::move(f)});
  }
}

}  // namespace

bool better(const search_match& a, const search_match& b) {
  return std::tuple(a.kind, -a.similarity, -a.neighbours, a.function.file, a.function.start) <
         std::tuple(b.kind, -b.similarity, -b.neighbours, b.function.file, b.function.start);
}

std::vector<search_match> matches_of(const indexed_function& query, const std::vector<const index_file*>& indexes,
                                     const search_limits& limits) {
  std::vector<search_match> matches;
  seen_functions seen;
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    const std::size_t before = matches.size();
    add_text_matches(query, *indexes[i], matches, seen);
    for (std::size_t m = before; m < matches.size(); ++m) matches[m].index = i;
  }
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    const std::size_t before = matches.size();
    add_similar_matches(query, *indexes[i], limits.min_similarity, matches, seen);
    for (std::size_t m = before; m < matches.size(); ++m) matches[m].index = i;
  }
  std::sort(matches.begin(), matches.end(), better);
  if (matches.size() > limits.top) matches.resize(limits.top);
  return matches;
}

const char* kind_word(match_kind kind) {
  switch (kind) {
    case match_kind::exact: return "exact";
    case match_kind::text: return "text";
    case match_kind::targets: return "targets";
    case match_kind::neighbours: return "neighbours";
    case match_kind::similar: return "similar";
  }
  return "similar";
}

}  // namespace indexing
