/*
 * Escapes a name in one pass, copying runs of plain bytes whole and writing an escape for the byte
 * that ends each run. Since the backslash itself is doubled, an escape can't be confused with the
 * same characters in the name.
 */
#include "common/printable_name.h"

#include <array>

namespace kernel {

void append_printable_name(std::string& out, std::string_view name) {
  static constexpr std::array<char, 16> DIGITS = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                  '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  const auto is_plain = [](char c) {
    // Where char is signed, bytes from 0x80 up would compare as negative and be escaped, which
    // would break up UTF-8 names.
    const auto byte = static_cast<unsigned char>(c);
    return byte != '\\' && byte >= 0x20 && byte != 0x7f;
  };
  // Runs of plain bytes, the most of every name, are appended at once.
  std::size_t at = 0;
  while (at < name.size()) {
    std::size_t plain_end = at;
    while (plain_end < name.size() && is_plain(name[plain_end])) ++plain_end;
    out.append(name.substr(at, plain_end - at));
    // The name ended in plain bytes: no byte is left to escape, and reading one would go past the
    // view.
    if (plain_end == name.size()) break;
    const auto byte = static_cast<unsigned char>(name[plain_end]);
    if (byte == '\\') {
      out += "\\\\";
    } else {
      out += "\\x";
      out += DIGITS[byte >> 4];
      out += DIGITS[byte & 0xF];
    }
    at = plain_end + 1;
  }
}

std::string printable_name(std::string_view name) {
  std::string printable;
  // Exact when nothing is escaped; an escaped byte takes two or four characters, so the string may
  // still grow.
  printable.reserve(name.size());
  append_printable_name(printable, name);
  return printable;
}

}  // namespace kernel
