/*
 * Converts between UTF-8 text and byte strings in which one character stands for one byte,
 * decoding one sequence at a time and stopping at the first character outside 1 to 0xFF.
 */
#include "kernel/byte_text.h"

namespace kernel {
namespace {

// Length of the UTF-8 sequence that starts with lead.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) {
    return 1;
  }
  if (lead >= 0xF0) {
    return 4;
  }
  return lead >= 0xE0 ? 3 : 2;
}

std::uint32_t code_point(std::string_view sequence) {
  const auto lead = static_cast<unsigned char>(sequence[0]);
  // Indexed by sequence length, 1 to 4: the lead byte's payload bits. For C3 A9, 0xC3 & 0x1F is 3,
  // and (3 << 6) | 0x29 gives 0xE9.
  static constexpr unsigned char lead_bits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  std::uint32_t value = lead & lead_bits[sequence.size()];
  for (std::size_t i = 1; i < sequence.size(); ++i) {
    value = (value << 6) | (static_cast<unsigned char>(sequence[i]) & 0x3F);
  }
  return value;
}

}  // namespace

byte_text bytes_of_text(std::string_view utf8) {
  byte_text result;
  result.bytes.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::size_t length = sequence_length(static_cast<unsigned char>(utf8[i]));
    const std::uint32_t value = code_point(utf8.substr(i, length));
    if (value == 0 || value > 0xFF) {
      // The bytes converted so far stay in the result; a refused U+0000 is an engaged optional
      // holding 0.
      result.refused = value;
      return result;
    }
    result.bytes += static_cast<char>(value);
    i += length;
  }
  return result;
}

std::string text_of_bytes(std::string_view bytes) {
  std::string utf8;
  utf8.reserve(bytes.size());
  for (const char c : bytes) {
    const auto value = static_cast<unsigned char>(c);
    if (value < 0x80) {
      utf8 += c;
    } else {
      // Two bytes suffice up to 0xFF: 0xE9 becomes C3 A9.
      utf8 += static_cast<char>(0xC0 | (value >> 6));
      utf8 += static_cast<char>(0x80 | (value & 0x3F));
    }
  }
  return utf8;
}

}  // namespace kernel
