// The name a made-up function takes from its matches in an index: the own
// name of its best match where that match is sure and no other comes close
// under another name (docs/index.md).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "index/search_matches.h"

namespace indexing {

// A similar match names a function from this estimated similarity on, the
// threshold of diff's similarity round: between -O2 and -O3 builds of
// SQLite, 0.75 named 35 % of the functions at a precision of 0.987, 0.5
// names 43 % at 0.990, 0.3 49 % at 0.978 (bench/index_build_names.py)...
inline constexpr double NAMING_SIMILARITY = 0.5;
// ...when no match of another name lies within this much below it.
inline constexpr double NAMING_MARGIN = 0.15;
// From this similarity on when a neighbour of the function places it there
// too (neighbour_ranking.h): with the neighbours, 0.3 named 53 % of those
// -O3 functions at 0.983, 0.2 57 % at 0.979, 0.1 58 % at 0.966.
inline constexpr double NAMING_PLACED_SIMILARITY = 0.2;

// A rival of another name rivals no longer when at least this many of the
// function's neighbours place the best match and fewer place the rival.
inline constexpr int NAMING_NEIGHBOURS = 2;

// The matches best first, as matches_of gives them.
std::optional<std::string> recovered_name(const std::vector<search_match>& matches);

}  // namespace indexing
