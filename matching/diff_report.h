// What `qtrell diff` reports of a matching: a summary, then one entry per
// pair or lone function, as plain lines or as JSON Lines.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "matching/match_state.h"

namespace kernel::matching {

enum class entry_kind : std::uint8_t {
  identical,  // paired, the same instructions (the same text digest and exact text)
  changed,    // paired, other instructions
  only_old,
  only_new,
  stub,       // paired import stubs of one import (see import_stub.h)
};
inline constexpr std::size_t ENTRY_KINDS = 5;

// What differs in a changed pair.
enum class change_kind : std::uint8_t {
  none,          // not a changed pair
  numbers,       // the same text digest: only numbers the digest leaves out (offsets, immediates)
  instructions,  // another text digest, as many blocks
  control_flow,  // another text digest and another count of blocks
};

struct diff_entry {
  entry_kind kind = entry_kind::identical;
  change_kind change = change_kind::none;
  std::uint32_t old_index = UNPAIRED;
  std::uint32_t new_index = UNPAIRED;
  match_round round = match_round::exact;  // pairs only
  double similarity = 0;                   // pairs only
  double confidence = 0;                   // pairs only (see pair_confidence.h)
  // Pairs only: the blocks of each side that the other side has, with the
  // same instructions, as `--view` pairs them (see block_pairing.h).
  std::size_t blocks_matched = 0;
  bool crc_equal = false;
  bool digest_equal = false;
  bool exact_equal = false;  // the exact texts (see exact_text.h)
};

struct round_counts {
  std::size_t identical = 0;
  std::size_t changed = 0;
};

struct diff_summary {
  std::array<std::size_t, ENTRY_KINDS> kinds{};
  std::array<round_counts, ROUND_COUNT> rounds{};
};

// The pairs and the old side's lone functions in the old side's address
// order, then the new side's lone functions in its address order.
std::vector<diff_entry> diff_entries(const match_state& state);
diff_summary summarize(const std::vector<diff_entry>& entries);

// The summary of every entry, then the entries shown: as plain lines, or
// as JSON Lines.
std::string plain_report(const match_state& state, const std::vector<diff_entry>& entries,
                         const std::vector<diff_entry>& shown);
std::string json_report(const match_state& state, const std::vector<diff_entry>& entries,
                        const std::vector<diff_entry>& shown);

}  // namespace kernel::matching
