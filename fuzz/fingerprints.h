// What the plug-in's analysis makes of each function of the installed
// database: its fingerprints, as `qtrell fingerprint` prints them, and the
// size of its graph.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/host.h"

namespace fuzz {

struct fingerprint {
  addr_t start = NO_ADDR;
  std::uint32_t code_crc = 0;
  std::string text_digest;
  std::string name;
  std::int32_t nodes = 0;
  std::int32_t edges = 0;
  std::int32_t instructions = 0;
  std::int32_t call_sites = 0;
  bool complete = false;  // false when the analysis ran out of memory
  friend bool operator==(const fingerprint&, const fingerprint&) = default;
};

// Every function's, in function order.
std::vector<fingerprint> fingerprints_of_every_function();

// The first function whose analysis differs, in one line, or nullopt.
std::optional<std::string> fingerprints_difference(const std::vector<fingerprint>& expected,
                                                   const std::vector<fingerprint>& actual);

}  // namespace fuzz
