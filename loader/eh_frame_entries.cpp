#include "loader/eh_frame_entries.h"

#include <algorithm>

namespace kernel::binary {
namespace {

constexpr std::uint32_t EXTENDED_LENGTH = 0xfffffff0;  // and above: not a plain 32-bit length
constexpr std::size_t LENGTH_SIZE = FRAME_LENGTH_SIZE;
constexpr std::size_t ID_SIZE = FRAME_ID_SIZE;
constexpr std::size_t VERSION_OFFSET = LENGTH_SIZE + ID_SIZE;
// From version 4 on a CIE sets the address size that the entries after it
// are read with.
constexpr std::uint8_t FIRST_SIZED_VERSION = 4;

}  // namespace

std::optional<std::vector<frame_entry>> plain_entries(std::string_view bytes, bool little_endian) {
  std::vector<frame_entry> entries;
  std::vector<std::size_t> commons;  // offsets of the CIEs so far, ascending
  for (std::size_t at = 0; at < bytes.size();) {
    if (bytes.size() - at < LENGTH_SIZE) return std::nullopt;
    const std::uint32_t length = read32(bytes, at, little_endian);
    // The terminator ends the table as LLVM reads it, whatever follows (a
    // PE image's table has the start-up objects' entries after it).
    if (length == 0) break;
    if (length >= EXTENDED_LENGTH || length < ID_SIZE || bytes.size() - at - LENGTH_SIZE < length) {
      return std::nullopt;
    }
    const std::size_t end = at + LENGTH_SIZE + length;
    const std::uint32_t id = read32(bytes, at + LENGTH_SIZE, little_endian);
    if (id == 0) {
      if (end <= at + VERSION_OFFSET ||
          static_cast<std::uint8_t>(bytes[at + VERSION_OFFSET]) >= FIRST_SIZED_VERSION) {
        return std::nullopt;
      }
      commons.push_back(at);
      entries.push_back({.offset = at, .end = end, .common = std::nullopt});
    } else {
      const std::size_t pointer_at = at + LENGTH_SIZE;
      if (id > pointer_at || !std::binary_search(commons.begin(), commons.end(), pointer_at - id)) {
        return std::nullopt;  // a CIE not read before it
      }
      entries.push_back({.offset = at, .end = end, .common = pointer_at - id});
    }
    at = end;
  }
  return entries;
}

}  // namespace kernel::binary
