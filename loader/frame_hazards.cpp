#include "loader/frame_hazards.h"

#include <cstdint>

#include "loader/eh_frame_entries.h"
#include "common/hex_text.h"

namespace kernel::binary {
namespace {

constexpr std::uint32_t LONG_LENGTH = 0xffffffff;      // a 64-bit length follows
constexpr std::uint32_t EXTENDED_LENGTH = 0xfffffff0;  // and above: reserved
constexpr std::uint64_t RESERVED_KEYS = 2;
// From version 4 on a CIE gives the size of the addresses after it.
constexpr std::uint8_t FIRST_SIZED_VERSION = 4;

std::uint64_t read64(std::string_view bytes, std::size_t at, bool little_endian) {
  const std::uint64_t first = read32(bytes, at, little_endian);
  const std::uint64_t second = read32(bytes, at + 4, little_endian);
  return little_endian ? second << 32 | first : first << 32 | second;
}

// LLVM looks an .eh_frame FDE's CIE up in a hash map by the offset its
// pointer gives, the offset of the pointer's field less the pointer. A
// pointer one or two bytes past its own field gives one of the two keys
// such a map keeps for itself, and LLVM then takes a CIE from memory it
// never wrote. Such an FDE is one whose CIE is missing.
std::optional<std::string> reserved_key(std::uint64_t pointer, std::size_t field, std::size_t entry) {
  if (pointer > field && pointer - field <= RESERVED_KEYS) {
    return "parsing FDE data at " + hex_number(entry) + " failed due to missing CIE";
  }
  return std::nullopt;
}

// LLVM reads an address of 1, 2, 4 or 8 bytes, and any other size that a
// CIE sets makes it read one of no size it knows: undefined, a crash.
// Where the augmentation string has no end LLVM reads the size from its
// first byte, and past the table's end as 0.
std::optional<std::string> unreadable_address_size(std::string_view bytes, std::size_t version_at, std::size_t entry) {
  if (version_at >= bytes.size() || static_cast<std::uint8_t>(bytes[version_at]) < FIRST_SIZED_VERSION) {
    return std::nullopt;
  }
  const std::size_t augmentation = version_at + 1;
  const std::size_t nul = bytes.find('\0', augmentation);
  const std::size_t size_at = nul == std::string_view::npos ? augmentation : nul + 1;
  const unsigned size = size_at < bytes.size() ? static_cast<std::uint8_t>(bytes[size_at]) : 0;
  if (size == 1 || size == 2 || size == 4 || size == 8) return std::nullopt;
  return "CIE at " + hex_number(entry) + ": an address size of " + std::to_string(size) + " bytes";
}

}  // namespace

std::optional<frame_hazard> first_frame_hazard(std::string_view bytes, bool eh, bool little_endian) {
  for (std::size_t at = 0; bytes.size() - at >= FRAME_LENGTH_SIZE;) {
    std::uint64_t length = read32(bytes, at, little_endian);
    std::size_t structure = at + FRAME_LENGTH_SIZE;
    const bool wide = length == LONG_LENGTH;
    if (wide) {
      if (bytes.size() - structure < 8) break;
      length = read64(bytes, structure, little_endian);
      structure += 8;
    } else if (length >= EXTENDED_LENGTH) {
      break;
    }
    // A .debug_frame's CIE id and CIE pointers are as wide as its lengths.
    const std::size_t id_size = wide && !eh ? 8 : 4;
    if (length == 0 || bytes.size() - structure < id_size) break;
    const std::uint64_t id = id_size == 8 ? read64(bytes, structure, little_endian) : read32(bytes, structure, little_endian);
    const bool common = eh ? id == 0 : id == (wide ? ~std::uint64_t{0} : LONG_LENGTH);
    std::optional<std::string> problem;
    if (common) {
      problem = unreadable_address_size(bytes, structure + id_size, at);
    } else if (eh) {
      problem = reserved_key(id, structure, at);
    }
    if (problem) return frame_hazard{.offset = at, .problem = std::move(*problem)};
    if (length > bytes.size() - structure) break;
    at = structure + static_cast<std::size_t>(length);
  }
  return std::nullopt;
}

}  // namespace kernel::binary
