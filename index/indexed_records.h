// What the index holds of a file and of each of its functions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/host.h"
#include "index/sketch.h"

namespace indexing {

using sha256_digest = std::array<unsigned char, 32>;

struct indexed_file {
  std::string path;
  sha256_digest sha256{};
  std::uint64_t size = 0;
  std::string format;   // "elf", "pe", "coff" or "database"
  std::string machine;  // "x86", "x86-64", or the database's processor
};

struct indexed_function {
  addr_t start = 0;
  addr_t end = 0;  // the first address after it
  std::string name;
  bool own_name = false;  // the file's own, not one made up from the address
  std::uint32_t code_crc = 0;
  std::string text_digest;  // 32 hexadecimal digits
  // The texts' digest with call and jump targets left out (target_blind_texts.h).
  std::array<unsigned char, 16> blind_digest{};
  std::int32_t blocks = 0;
  std::int32_t edges = 0;
  std::int32_t instructions = 0;
  std::vector<addr_t> callees;  // their starts, first call first
  std::optional<sketch> similarity;
};

}  // namespace indexing
