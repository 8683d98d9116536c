// Whether a stretch of code may hold a direct call or jump to an address of
// interest, told from its bytes without decoding them. Every direct call or
// unconditional jump has its opcode byte (E8, E9 or EB) inside the
// instruction, its displacement right after that byte and its target a
// fixed distance from it, whatever prefixes come before it and wherever the
// instructions of the stretch begin. So when no such byte of the stretch
// gives a target of interest, no decoding of the stretch, from any start,
// finds a call or jump there. The test errs only the other way: bytes that
// decode as something else may still count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "host/host.h"
#include "loader/image.h"

namespace kernel::binary {

namespace branch_bytes_detail {

inline std::int64_t signed_field(std::string_view bytes, std::size_t at, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = size; i-- > 0;) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
  const std::uint64_t sign = std::uint64_t{1} << (8 * size - 1);
  return static_cast<std::int64_t>((value ^ sign) - sign);
}

// The first q at or after `from` whose byte is E8, E9, EA or EB (the bytes
// whose top six bits are 111010), or code.size(). Most bytes of code are
// none of these: eight at a time are passed over while none of them is.
inline std::size_t next_branch_candidate(std::string_view code, std::size_t from) {
  constexpr std::uint64_t ONES = 0x0101010101010101;
  constexpr std::uint64_t TOP_SIX = 0xFCFCFCFCFCFCFCFC;
  constexpr std::uint64_t PATTERN = 0xE8E8E8E8E8E8E8E8;
  constexpr std::uint64_t HIGH = 0x8080808080808080;
  std::size_t q = from;
  for (; q + sizeof(std::uint64_t) <= code.size(); q += sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    std::memcpy(&word, code.data() + q, sizeof word);
    const std::uint64_t differs = (word & TOP_SIX) ^ PATTERN;  // a zero byte where a candidate is
    if (((differs - ONES) & ~differs & HIGH) != 0) break;
  }
  for (; q < code.size(); ++q) {
    if ((static_cast<std::uint8_t>(code[q]) & 0xFC) == 0xE8) return q;
  }
  return q;
}

}  // namespace branch_bytes_detail

// Whether some E8, E9 or EB byte of `code` (the bytes from code_start on)
// is the opcode of a call or jump, whose displacement also lies in `code`,
// to an address that `of_interest` takes. In 64-bit code the displacement
// of E8 and E9 is always 32 bits (an operand-size prefix leaves near
// branches as they are), EB's 8 bits. In 32-bit code an operand-size
// prefix makes E8's and E9's displacement 16 bits and wraps every target
// to 16 bits; each byte is tried both ways, and with the target wrapped to
// 32 bits as the processor wraps it.
template <typename OfInterest>
bool may_branch_to(std::string_view code, addr_t code_start, machine_mode mode, OfInterest of_interest) {
  using branch_bytes_detail::signed_field;
  const bool long_mode = mode == machine_mode::x86_64;
  // The target of the displacement of `size` bytes after the opcode at q.
  const auto reaches = [&](std::size_t q, std::size_t size) {
    if (q + 1 + size > code.size()) return false;
    const std::uint64_t target = std::uint64_t{code_start} + q + 1 + size +
                                 static_cast<std::uint64_t>(signed_field(code, q + 1, size));
    if (long_mode) return target < NO_ADDR && of_interest(static_cast<addr_t>(target));
    return of_interest(static_cast<addr_t>(target & 0xFFFFFFFFu)) || of_interest(static_cast<addr_t>(target & 0xFFFFu));
  };
  for (std::size_t q = branch_bytes_detail::next_branch_candidate(code, 0); q < code.size();
       q = branch_bytes_detail::next_branch_candidate(code, q + 1)) {
    switch (static_cast<std::uint8_t>(code[q])) {
      case 0xE8:
      case 0xE9:
        if (reaches(q, 4) || (!long_mode && reaches(q, 2))) return true;
        break;
      case 0xEB:
        if (reaches(q, 1)) return true;
        break;
      default: break;
    }
  }
  return false;
}

}  // namespace kernel::binary
