// The entries of an .eh_frame in the plain form that compilers write:
// 32-bit lengths, CIEs of versions before 4 (which would set an address
// size of their own) and each FDE after the CIE it refers to, up to the
// terminator, if any, where LLVM's reading ends too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kernel::binary {

struct frame_entry {
  std::size_t offset = 0;
  std::size_t end = 0;
  std::optional<std::size_t> common;  // an FDE's CIE; none for a CIE
};

inline constexpr std::size_t FRAME_LENGTH_SIZE = 4;
inline constexpr std::size_t FRAME_ID_SIZE = 4;

inline std::uint32_t read32(std::string_view bytes, std::size_t at, bool little_endian) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const auto byte = static_cast<std::uint8_t>(bytes[at + (little_endian ? 3 - i : i)]);
    value = value << 8 | byte;
  }
  return value;
}

// The entries of the table, or none where it is anything but plain.
std::optional<std::vector<frame_entry>> plain_entries(std::string_view bytes, bool little_endian);

}  // namespace kernel::binary
