// Texts in the fuzz targets' findings: in double quotes, every byte outside
// printable ASCII as \xNN, so that a finding stays one line whatever the
// database's names hold.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace fuzz {

inline std::string quoted(std::string_view bytes) {
  std::string text = "\"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\') {
      text += c;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      text += escape;
    }
  }
  return text + "\"";
}

}  // namespace fuzz
