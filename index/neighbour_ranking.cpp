#include "index/neighbour_ranking.h"

#include <algorithm>
#include <map>

#include "index/name_recovery.h"

namespace indexing {
namespace {

constexpr int RANKING_ROUNDS = 2;

bool same_file(const search_match& a, const search_match& b) {
  return a.index == b.index && a.function.file == b.function.file;
}

bool holds(const std::vector<addr_t>& callees, addr_t start) {
  return std::find(callees.begin(), callees.end(), start) != callees.end();
}

// The queries' calls as positions among them: callees[i] and callers[i].
struct query_calls {
  std::vector<std::vector<std::size_t>> callees, callers;
};

query_calls calls_of(std::span<const indexed_function> queries) {
  std::map<addr_t, std::size_t> position;
  for (std::size_t i = 0; i < queries.size(); ++i) position.emplace(queries[i].start, i);
  query_calls calls{std::vector<std::vector<std::size_t>>(queries.size()),
                    std::vector<std::vector<std::size_t>>(queries.size())};
  for (std::size_t i = 0; i < queries.size(); ++i) {
    for (const addr_t callee : queries[i].callees) {
      const auto found = position.find(callee);
      if (found == position.end() || found->second == i) continue;
      calls.callees[i].push_back(found->second);
      calls.callers[found->second].push_back(i);
    }
  }
  return calls;
}

// Whether query `i`'s neighbour at offset `step` (in address order) has a
// match right beside `candidate` in its file, on the same side.
bool placed_beside(const std::vector<std::vector<search_match>>& matches, std::size_t i, int step,
                   const search_match& candidate) {
  const auto j = static_cast<std::ptrdiff_t>(i) + step;
  if (j < 0 || static_cast<std::size_t>(j) >= matches.size()) return false;
  return std::any_of(matches[static_cast<std::size_t>(j)].begin(), matches[static_cast<std::size_t>(j)].end(),
                     [&](const search_match& m) {
                       return same_file(m, candidate) && m.function.id == candidate.function.id + step;
                     });
}

int support(const std::vector<std::vector<search_match>>& matches, const query_calls& calls, std::size_t i,
            const search_match& candidate) {
  int found = (placed_beside(matches, i, -1, candidate) ? 1 : 0) + (placed_beside(matches, i, 1, candidate) ? 1 : 0);
  for (const std::size_t callee : calls.callees[i]) {
    found += std::any_of(matches[callee].begin(), matches[callee].end(),
                         [&](const search_match& m) {
                           return same_file(m, candidate) && holds(candidate.function.callees, m.function.start);
                         })
                 ? 1
                 : 0;
  }
  for (const std::size_t caller : calls.callers[i]) {
    found += std::any_of(matches[caller].begin(), matches[caller].end(),
                         [&](const search_match& m) {
                           return same_file(m, candidate) && holds(m.function.callees, candidate.function.start);
                         })
                 ? 1
                 : 0;
  }
  return found;
}

bool has_sure_match(const std::vector<search_match>& found) { return !found.empty() && sure_match(found.front()); }

// Fills each run of queries without a sure match whose neighbours' best
// matches lie in one file exactly as far apart as they do.
void fill_runs_between(std::span<const indexed_function> queries, std::vector<std::vector<search_match>>& matches,
                       const std::vector<const index_file*>& indexes) {
  std::size_t i = 1;
  while (i < queries.size()) {
    if (has_sure_match(matches[i]) || !has_sure_match(matches[i - 1])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < queries.size() && !has_sure_match(matches[end])) ++end;
    if (end == queries.size()) break;
    const search_match& before = matches[i - 1].front();
    const search_match& after = matches[end].front();
    const auto run = static_cast<std::int64_t>(end - i);
    if (same_file(before, after) && after.function.id - before.function.id == run + 1) {
      for (std::size_t k = i; k < end; ++k) {
        auto found = indexes[before.index]->function_by_id(before.function.id + 1 + static_cast<std::int64_t>(k - i));
        if (!found || found->file != before.function.file) continue;
        // Not listed twice: a weaker match of the same function goes.
        std::erase_if(matches[k], [&](const search_match& m) {
          return same_file(m, before) && m.function.id == found->id;
        });
        // Its sketch only counts beside the query's own.
        if (!queries[k].similarity) found->similarity.reset();
        const double similarity =
            found->similarity ? estimated_similarity(*queries[k].similarity, *found->similarity) : 0.0;
        matches[k].insert(matches[k].begin(), {.kind = match_kind::neighbours,
                                               .similarity = similarity,
                                               .function = std::move(*found),
                                               .index = before.index});
      }
    }
    i = end + 1;
  }
}

// The only callee of a placed caller that none of the caller's other
// callees took: for a query that found nothing sure, whose caller's match
// calls one function more than the caller's other callees matched.
void fill_callees_left(std::span<const indexed_function> queries, const query_calls& calls,
                       std::vector<std::vector<search_match>>& matches, const std::vector<const index_file*>& indexes) {
  for (std::size_t i = 0; i < queries.size(); ++i) {
    if (has_sure_match(matches[i])) continue;
    for (const std::size_t caller : calls.callers[i]) {
      if (!has_sure_match(matches[caller])) continue;
      const search_match& placed = matches[caller].front();
      std::vector<addr_t> left = placed.function.callees;
      bool alone = true;
      for (const std::size_t callee : calls.callees[caller]) {
        if (callee == i) continue;
        if (!has_sure_match(matches[callee])) {
          alone = false;
          break;
        }
        const search_match& taken = matches[callee].front();
        if (same_file(taken, placed)) std::erase(left, taken.function.start);
      }
      std::erase(left, placed.function.start);
      if (!alone || left.size() != 1) continue;
      auto found = indexes[placed.index]->function_beside(placed.function.id, left.front());
      if (!found) continue;
      std::erase_if(matches[i], [&](const search_match& m) { return same_file(m, placed) && m.function.id == found->id; });
      if (!queries[i].similarity) found->similarity.reset();
      const double similarity =
          found->similarity ? estimated_similarity(*queries[i].similarity, *found->similarity) : 0.0;
      matches[i].insert(matches[i].begin(), {.kind = match_kind::neighbours,
                                             .similarity = similarity,
                                             .function = std::move(*found),
                                             .index = placed.index});
      break;
    }
  }
}

}  // namespace

bool sure_match(const search_match& m) {
  return m.kind != match_kind::similar || m.similarity >= NAMING_SIMILARITY;
}

void rank_by_neighbours(std::span<const indexed_function> queries, std::vector<std::vector<search_match>>& matches,
                        const std::vector<const index_file*>& indexes) {
  const query_calls calls = calls_of(queries);
  // Two rounds: the ties the first settles place more in the second.
  for (int round = 0; round < RANKING_ROUNDS; ++round) {
    std::vector<std::vector<int>> supports(matches.size());
    for (std::size_t i = 0; i < matches.size(); ++i) {
      for (const search_match& m : matches[i]) supports[i].push_back(support(matches, calls, i, m));
    }
    for (std::size_t i = 0; i < matches.size(); ++i) {
      for (std::size_t m = 0; m < matches[i].size(); ++m) matches[i][m].neighbours = supports[i][m];
      std::stable_sort(matches[i].begin(), matches[i].end(), better);
    }
    fill_runs_between(queries, matches, indexes);
    fill_callees_left(queries, calls, matches, indexes);
  }
}

}  // namespace indexing
