// The words every form of the diff report uses for what it shows.
#pragma once

#include <string>
#include <vector>

#include "matching/diff_report.h"

namespace kernel::matching {

const char* kind_word(entry_kind kind);   // "only-old"
const char* json_kind(entry_kind kind);   // "only_old"
const char* kind_title(entry_kind kind);  // "only in OLD"
const char* change_word(change_kind change);  // "-" for none
const char* round_title(match_round round);   // "equal name"; empty for the stubs'
// Which fingerprints the two functions share: equal, text-only, code-only, differ.
const char* fingerprints_word(const diff_entry& e);
bool is_pair(const diff_entry& e);

struct entry_sides {
  const function_fingerprint* old_function = nullptr;
  const function_fingerprint* new_function = nullptr;
};
entry_sides sides_of(const match_state& state, const diff_entry& e);

// At most this many callers are named for a function.
inline constexpr std::size_t MAX_CALLERS_NAMED = 8;

// What tells a function without a name of its own apart: its callers'
// names, the first MAX_CALLERS_NAMED in address order, and how many it has.
struct caller_names {
  std::vector<std::string> names;
  std::size_t count = 0;
};
caller_names callers_named(const fingerprint_table& table, std::uint32_t index);

}  // namespace kernel::matching
