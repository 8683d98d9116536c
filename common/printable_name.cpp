#include "common/printable_name.h"

#include <array>

namespace kernel {

std::string printable_name(std::string_view name) {
  static constexpr std::array<char, 16> DIGITS = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                  '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  std::string printable;
  printable.reserve(name.size());
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\\') {
      printable += "\\\\";
    } else if (byte < 0x20 || byte == 0x7f) {
      printable += "\\x";
      printable += DIGITS[byte >> 4];
      printable += DIGITS[byte & 0xF];
    } else {
      printable += c;
    }
  }
  return printable;
}

}  // namespace kernel
