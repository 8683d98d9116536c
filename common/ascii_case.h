// Letter case of the database's texts, which are bytes: only A-Z and a-z
// have a case, whatever the locale, so a text folds alike on every machine.
#pragma once

#include <string>
#include <string_view>

namespace kernel {

[[nodiscard]] constexpr char ascii_lower(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

[[nodiscard]] inline std::string ascii_lowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = ascii_lower(c);
  return lowered;
}

}  // namespace kernel
