#include "matching/text_shape.h"

#include "matching/fnv1a.h"

namespace kernel::matching {
namespace {

constexpr bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
constexpr bool is_word(char c) noexcept {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

}  // namespace

std::uint64_t add_shape(std::uint64_t hash, std::string_view text) noexcept {
  for (std::size_t i = 0; i < text.size();) {
    const bool word_starts = i == 0 || !is_word(text[i - 1]);
    if (word_starts && is_digit(text[i])) {
      while (i < text.size() && is_word(text[i])) ++i;
      continue;
    }
    hash = fnv1a(hash, text[i]);
    ++i;
  }
  return hash;
}

}  // namespace kernel::matching
