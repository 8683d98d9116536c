#include "loader/padding_bytes.h"

namespace kernel::binary {
namespace {

constexpr std::uint8_t LEA = 0x8D;

// The byte `back` places before the end (1: the last), or none.
int byte_back(std::span<const std::uint8_t> tail, std::size_t back) noexcept {
  return back <= tail.size() ? tail[tail.size() - back] : -1;
}

// nop (90) and int3 (CC), with any prefixes, end with their opcode.
bool may_end_one_byte_padding(std::span<const std::uint8_t> tail) noexcept {
  return byte_back(tail, 1) == 0x90 || byte_back(tail, 1) == 0xCC;
}

// A move of a register to itself: 89 or 8B, then a ModRM byte of two
// registers (mod 11), last.
bool may_end_idle_move(std::span<const std::uint8_t> tail) noexcept {
  const int opcode = byte_back(tail, 2);
  return (opcode == 0x89 || opcode == 0x8B) && byte_back(tail, 1) >= 0xC0;
}

// The bytes from a ModRM byte at `at` to the end of its operand (its SIB
// byte and displacement), with 32-bit addresses, or with 16-bit ones (an
// address-size prefix in 32-bit code); none where the bytes end first.
struct operand_lengths {
  std::size_t wide = 0;
  std::size_t narrow = 0;
};

operand_lengths operand_length(std::span<const std::uint8_t> tail, std::size_t at) noexcept {
  const std::uint8_t modrm = tail[at];
  const unsigned mod = modrm >> 6;
  const unsigned rm = modrm & 7;
  if (mod == 3) return {.wide = 1, .narrow = 1};
  std::size_t wide = 1;
  if (rm == 4) {
    if (at + 1 >= tail.size()) return {};
    ++wide;  // the SIB byte
  }
  if (mod == 1) wide += 1;
  if (mod == 2 || (mod == 0 && (rm == 5 || (rm == 4 && (tail[at + 1] & 7) == 5)))) wide += 4;
  const std::size_t narrow = mod == 1 ? 2 : mod == 2 ? 3 : rm == 6 ? 3 : 1;
  return {.wide = wide, .narrow = narrow};
}

// Whether an instruction whose opcode ends at `opcode_end` and whose ModRM
// byte follows ends where the bytes do.
bool ends_at_the_end(std::span<const std::uint8_t> tail, std::size_t opcode_end) noexcept {
  if (opcode_end >= tail.size()) return false;
  const operand_lengths lengths = operand_length(tail, opcode_end);
  return (lengths.wide != 0 && opcode_end + lengths.wide == tail.size()) ||
         (lengths.narrow != 0 && opcode_end + lengths.narrow == tail.size());
}

// A lea of a register from itself (8D and a memory operand), or a nop with
// a ModRM byte (0F 0D, 0F 18 to 0F 1F), that ends where the bytes do.
bool may_end_operand_padding(std::span<const std::uint8_t> tail) noexcept {
  // The longest of them, 0F 1F, ModRM, SIB and a 32-bit displacement, is
  // eight bytes from its opcode on: none starts further back.
  constexpr std::size_t LONGEST = 8;
  for (std::size_t i = tail.size() > LONGEST ? tail.size() - LONGEST : 0; i < tail.size(); ++i) {
    if (tail[i] == LEA && ends_at_the_end(tail, i + 1)) return true;
    const bool long_nop = tail[i] == 0x0F && i + 1 < tail.size() &&
                          (tail[i + 1] == 0x0D || (tail[i + 1] & 0xF8) == 0x18);
    if (long_nop && ends_at_the_end(tail, i + 2)) return true;
  }
  return false;
}

}  // namespace

bool padding_may_end_here(std::span<const std::uint8_t> tail) noexcept {
  return may_end_one_byte_padding(tail) || may_end_idle_move(tail) || may_end_operand_padding(tail);
}

}  // namespace kernel::binary
