// The first line of what the plug-in said, as a command's one-line error.
#pragma once

#include <string>
#include <string_view>

namespace kernel {

// Up to the first line feed of `text`; `otherwise` when that is empty.
[[nodiscard]] inline std::string first_line(std::string_view text, std::string_view otherwise) {
  const std::string_view line = text.substr(0, text.find('\n'));
  return std::string(line.empty() ? otherwise : line);
}

}  // namespace kernel
