/*
 * Two ways to write a number in hexadecimal: one as short as the value allows, one padded to a
 * fixed width.
 */
#include "common/hex_text.h"

#include <charconv>

namespace kernel {

std::string hex_number(std::uint64_t value) {
  char text[24] = {'0', 'x'};
  // to_chars adds no NUL, so the pointer it returns marks the end; 64 bits need at most 16 digits
  // after the prefix.
  const auto end = std::to_chars(text + 2, text + sizeof text, value, 16).ptr;
  return std::string(text, end);
}

std::string hex8(std::uint32_t value) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string text(8, '0');
  for (std::size_t i = 8; i-- > 0; value >>= 4) text[i] = DIGITS[value & 0xF];
  return text;
}

}  // namespace kernel
