// What the stand-in host takes for a string in data: at least
// MIN_TEXT_STRING_LENGTH bytes of printable ASCII (tabs and line ends
// too) ended by a NUL within TEXT_STRING_SCAN bytes of its start. The
// loader names such a place asc_...; diff reads its text back by the rule.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kernel {

inline constexpr std::size_t MIN_TEXT_STRING_LENGTH = 3;
inline constexpr std::size_t TEXT_STRING_SCAN = 1024;

constexpr bool is_text_byte(std::uint8_t byte) {
  return (byte >= 0x20 && byte < 0x7F) || byte == '\t' || byte == '\n' || byte == '\r';
}

}  // namespace kernel
