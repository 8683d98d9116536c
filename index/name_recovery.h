// The name a made-up function takes from its matches in an index: the own
// name of its best match where that match is sure and no other comes close
// under another name (docs/index.md).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "index/search_matches.h"

namespace indexing {

// A similar match names a function from this estimated similarity on...
inline constexpr double NAMING_SIMILARITY = 0.75;
// ...when no match of another name lies within this much below it.
inline constexpr double NAMING_MARGIN = 0.15;

// The matches best first, as matches_of gives them.
std::optional<std::string> recovered_name(const std::vector<search_match>& matches);

}  // namespace indexing
