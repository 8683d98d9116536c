// What `search` finds for one function: first the exact matches (the same
// text digest and code CRC), then those of the same text, then those of
// the same text but for the names of call and jump targets, then (from the
// neighbours' matches, neighbour_ranking.h) the function that lies between
// the matches of the functions around it, then the alike ones by their
// sketches, best first.
#pragma once

#include <string>
#include <vector>

#include "index/index_file.h"

namespace indexing {

enum class match_kind { exact, text, targets, neighbours, similar };

struct search_match {
  match_kind kind = match_kind::similar;
  double similarity = 0;  // 1 for exact and text matches; estimated otherwise
  found_function function;
  std::size_t index = 0;  // which of the indexes searched holds it
  // How many of the query's neighbours (the functions before and after it,
  // its callees and callers) have matches that are this one's neighbours.
  int neighbours = 0;
};

struct search_limits {
  std::size_t top = 10;
  double min_similarity = 0.5;
};

// The matches of `query` in every index, at most limits.top of them.
// `indexes` are searched in order: each match's `index` is its position.
std::vector<search_match> matches_of(const indexed_function& query, const std::vector<const index_file*>& indexes,
                                     const search_limits& limits);

// Best first: by kind, then (similar ones) by similarity, then by their
// neighbours' support, then by file and start.
bool better(const search_match& a, const search_match& b);

const char* kind_word(match_kind kind);

}  // namespace indexing
