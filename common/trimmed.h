// Text without the blanks around it, as forms and their answers are read.
#pragma once

#include <cstddef>
#include <string_view>

namespace kernel {

// `text` without leading and trailing blanks, tabs and carriage returns.
[[nodiscard]] inline std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace kernel
