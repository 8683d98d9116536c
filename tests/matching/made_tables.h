// Fingerprint tables written out by hand, for the rounds' tests: each
// function by its name, fingerprints, blocks and callees.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "matching/fingerprint_table.h"
#include "matching/match_state.h"

namespace test {

struct made_function {
  std::string name;
  std::uint32_t code_crc = 0;
  std::string text_digest;
  std::vector<std::uint64_t> blocks = {};  // sorted
  std::vector<std::uint32_t> callees = {};
  bool own_name = true;
  std::uint64_t shape = 0;  // 0: a shape of its own
  std::uint64_t exact_text = 0;
  std::string import = {};  // an import stub's import
  std::int32_t instructions = 0;
};

// Functions at 0x1000, 0x1010, ... in the order given.
kernel::matching::fingerprint_table made_table(const std::vector<made_function>& functions);

// "old name -> new name @round" for every pair, in the old side's order.
std::vector<std::string> pair_names(const kernel::matching::match_state& state);

}  // namespace test
