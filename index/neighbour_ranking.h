// A function keeps its place among its neighbours from build to build: the
// functions just before and after it in its file (a compiler emits a unit's
// functions in order), its callees and its callers. Where a query's matches
// tie (small functions of one text under many names), the match whose
// neighbours are the matches of the query's own neighbours is the one; and
// where a run of queries found nothing sure, while the queries around the
// run found functions of one file exactly that far apart, the functions
// between those are the run's matches ("neighbours"), as `diff` pairs the
// functions left between its pairs.
#pragma once

#include <span>
#include <vector>

#include "index/search_matches.h"

namespace indexing {

// `queries` are every function of one file in address order (one alone
// has no neighbours); `matches[i]` are those of queries[i] from matches_of
// over `indexes`, which this adds to and sorts anew.
void rank_by_neighbours(std::span<const indexed_function> queries, std::vector<std::vector<search_match>>& matches,
                        const std::vector<const index_file*>& indexes);

// Whether a match is sure enough to place its query's neighbours by.
bool sure_match(const search_match& m);

}  // namespace indexing
