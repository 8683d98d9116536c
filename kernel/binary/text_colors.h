// The colour tags of the tagged lines: a tag byte, then a colour code. Each
// kind of text has its own code, picked among those the graph's palette
// shows in distinct colours; names of code locations also carry the address
// tag (code 40) with the location's eight-digit address.
#pragma once

#include <cstdio>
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

inline void append_address_tag(std::string& out, addr_t ea) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08X", ea);
  out += COLOR_ON;
  out += static_cast<char>(text_color::address);
  out.append(digits, 8);
}

}  // namespace kernel::binary
