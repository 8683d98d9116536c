// The colour tags of the tagged lines: a tag byte, then a colour code. Each
// kind of text has its own code, picked among those the graph's palette
// shows in distinct colours; names of code locations also carry the address
// tag (code 40) with the location's eight-digit address.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "host/host.h"

namespace kernel::binary {

inline constexpr char COLOR_ON = '\x01';
inline constexpr char COLOR_OFF = '\x02';

enum class text_color : char {
  mnemonic = 1,   // palette 051 051 051
  comment = 9,    // 102 102 102
  register_name = 25,  // 000 051 204
  number = 32,    // 000 255 000
  name = 33,      // 102 153 204
  address = 40,   // 255 102 000; followed by eight address digits
};

inline void append_tagged(std::string& out, std::string_view text, text_color color) {
  out += COLOR_ON;
  out += static_cast<char>(color);
  out += text;
  out += COLOR_OFF;
  out += static_cast<char>(color);
}

// The eight uppercase hexadecimal digits of ea, as the address tag and
// the made-up names spell addresses; a tag is written for every code name
// of every line, so without printf.
inline std::array<char, 8> address_digits(addr_t ea) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  std::array<char, 8> digits{};
  for (std::size_t i = digits.size(); i > 0; --i, ea >>= 4) digits[i - 1] = DIGITS[ea & 0xF];
  return digits;
}

inline void append_address_tag(std::string& out, addr_t ea) {
  const std::array<char, 8> digits = address_digits(ea);
  out += COLOR_ON;
  out += static_cast<char>(text_color::address);
  out.append(digits.data(), digits.size());
}

}  // namespace kernel::binary
