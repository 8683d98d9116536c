// The rounds that pair by a key: two unpaired functions whose key is equal
// and held by no other unpaired function on either side. A key that
// several functions share (stubs, thunks) pairs none of them.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "matching/match_state.h"

namespace kernel::matching {

// nullopt: the function takes no part in the round.
using match_key = std::function<std::optional<std::string>(const function_fingerprint&)>;

// Returns how many pairs the round added.
std::size_t pair_unique_keys(match_state& state, match_round round, const match_key& key);

}  // namespace kernel::matching
