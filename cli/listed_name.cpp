/*
 * Builds the escaped name in one pass over its bytes; those from 0x80 up are copied unchanged.
 */
#include "cli/listed_name.h"

namespace cli {

std::string listed_name(std::string_view name) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string listed;
  listed.reserve(name.size());
  for (const char c : name) {
    // Where char is signed, such bytes would be negative and pass the test for control bytes.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      listed += "\\x";
      // High digit first: 0x0a becomes \x0a.
      listed += DIGITS[byte >> 4];
      listed += DIGITS[byte & 0xF];
    } else if (c == '\\') {
      listed += "\\\\";
    } else {
      listed += c;
    }
  }
  return listed;
}

}  // namespace cli
