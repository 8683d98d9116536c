/*
 * Decides from the raw unwind codes whether code starts with its frame already set up. A chained
 * entry settles it at once; otherwise the codes are walked operation by operation, each one's
 * length coming from slots_of, since the slots after an operation can hold its operands rather
 * than another code.
 */
#include "loader/pe_unwind.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kernel::binary {
namespace {

constexpr std::size_t HEADER_SIZE = 4;
constexpr std::uint8_t CHAINED = 0x4;  // of the flags, the header's first byte's top five bits

// Unwind operations, and the slots of two bytes each takes.
enum unwind_operation : std::uint8_t {
  PUSH_NONVOL = 0,
  ALLOC_LARGE = 1,
  ALLOC_SMALL = 2,
  SET_FPREG = 3,
  SAVE_NONVOL = 4,
  SAVE_NONVOL_FAR = 5,
  SAVE_XMM128 = 8,
  SAVE_XMM128_FAR = 9,
  PUSH_MACHFRAME = 10,
};

std::optional<std::size_t> slots_of(std::uint8_t operation, std::uint8_t info) {
  switch (operation) {
    case PUSH_NONVOL:
    case ALLOC_SMALL:
    case SET_FPREG:
    case PUSH_MACHFRAME: return 1;
    case ALLOC_LARGE: return info == 0 ? 2 : 3;
    case SAVE_NONVOL:
    case SAVE_XMM128: return 2;
    case SAVE_NONVOL_FAR:
    case SAVE_XMM128_FAR: return 3;
    default: return std::nullopt;
  }
}

}  // namespace

bool unwind_begins_inside_frame(std::string_view info) {
  if (info.size() < HEADER_SIZE) return false;
  // The shift comes first and drops the low three bits: 0x21 becomes 4, which has the flag set.
  if ((static_cast<std::uint8_t>(info[0]) >> 3 & CHAINED) != 0) return true;
  const std::size_t count = static_cast<std::uint8_t>(info[2]);
  if (info.size() - HEADER_SIZE < 2 * count) return false;
  const std::string_view codes = info.substr(HEADER_SIZE, 2 * count);
  for (std::size_t slot = 0; slot < count;) {
    const auto offset = static_cast<std::uint8_t>(codes[2 * slot]);
    const auto operation = static_cast<std::uint8_t>(codes[2 * slot + 1]);
    // The low four bits are the operation, the high four its operand: 0x11 is ALLOC_LARGE with 1,
    // so three slots are stepped over.
    const std::optional<std::size_t> slots = slots_of(operation & 0xF, operation >> 4);
    if (!slots) return false;
    if (offset == 0) return true;
    slot += *slots;
  }
  return false;
}

}  // namespace kernel::binary
