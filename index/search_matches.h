// What `search` finds for one function: first the exact matches (the same
// text digest and code CRC), then those of the same text, then those of
// the same text but for the names of call and jump targets, then the alike
// ones by their sketches, best first.
#pragma once

#include <string>
#include <vector>

#include "index/index_file.h"

namespace indexing {

enum class match_kind { exact, text, targets, similar };

struct search_match {
  match_kind kind = match_kind::similar;
  double similarity = 0;  // 1 for exact and text matches; estimated otherwise
  found_function function;
};

struct search_limits {
  std::size_t top = 10;
  double min_similarity = 0.5;
};

// The matches of `query` in every index, at most limits.top of them.
std::vector<search_match> matches_of(const indexed_function& query, const std::vector<const index_file*>& indexes,
                                     const search_limits& limits);

const char* kind_word(match_kind kind);

}  // namespace indexing
