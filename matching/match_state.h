// The pairs found so far between the functions of an old and a new build,
// one to one; every round adds pairs only among functions still unpaired.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "matching/fingerprint_table.h"

namespace kernel::matching {

// The rounds; a pair remembers the round that found it. They run in this
// order but for round 6, which runs after round 3 (match_functions.h): the
// numbers of the first five stay as reports have always given them.
enum class match_round : std::uint8_t {
  stub = 0,        // import stubs of one import, unique on both sides (before the rounds)
  exact = 1,       // equal text digest and code CRC, unique on both sides
  name = 2,        // equal own name, unique on both sides
  text = 3,        // equal text digest, unique among the unpaired
  neighbours = 4,  // the one unpaired callee or caller between paired ones
  similarity = 5,  // the blocks' texts alike, above the threshold
  runs = 6,        // equal texts in the same order between the same two pairs
  twins = 7,       // equal texts at the same start, or as many on each side
};
inline constexpr int ROUND_COUNT = 7;

inline constexpr std::uint32_t UNPAIRED = std::numeric_limits<std::uint32_t>::max();

struct matched_pair {
  std::uint32_t old_index = 0;
  std::uint32_t new_index = 0;
  match_round round = match_round::exact;
};

class match_state {
 public:
  match_state(const fingerprint_table& old_table, const fingerprint_table& new_table);

  [[nodiscard]] const fingerprint_table& old_table() const noexcept { return *old_; }
  [[nodiscard]] const fingerprint_table& new_table() const noexcept { return *new_; }
  [[nodiscard]] std::uint32_t partner_of_old(std::uint32_t old_index) const { return old_to_new_[old_index]; }
  [[nodiscard]] std::uint32_t partner_of_new(std::uint32_t new_index) const { return new_to_old_[new_index]; }
  [[nodiscard]] bool old_free(std::uint32_t old_index) const { return old_to_new_[old_index] == UNPAIRED; }
  [[nodiscard]] bool new_free(std::uint32_t new_index) const { return new_to_old_[new_index] == UNPAIRED; }
  [[nodiscard]] const std::vector<matched_pair>& pairs() const noexcept { return pairs_; }

  // Pairs two unpaired functions; false (and nothing changes) when either
  // is paired already.
  bool pair(std::uint32_t old_index, std::uint32_t new_index, match_round round);

 private:
  const fingerprint_table* old_;
  const fingerprint_table* new_;
  std::vector<std::uint32_t> old_to_new_;
  std::vector<std::uint32_t> new_to_old_;
  std::vector<matched_pair> pairs_;
};

}  // namespace kernel::matching
