/*
 * Formats in two passes, the first only measuring, so the string gets the room it needs.
 */
#include <cstdio>

#include "kernel/passed_va_list.h"

namespace kernel {

std::string format_text(const char* format, passed_va_list args) {
  if (format == nullptr) {
    return {};
  }
  va_list measuring;
  // vsnprintf uses up the list it is given, so each pass gets a copy.
  va_copy(measuring, args);
  const int length = std::vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  if (length <= 0) {
    return {};
  }
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  va_list writing;
  va_copy(writing, args);
  (void)std::vsnprintf(text.data(), text.size(), format, writing);
  va_end(writing);
  text.pop_back();
  return text;
}

}  // namespace kernel
