#include "kernel/name_changes.h"

#include <algorithm>

namespace kernel {
namespace {

bool word_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || c == '_' || c == '$' ||
         c == '.' || c == '@' || c == '?';
}

// A tagged line's address tag: the colour-on byte, '(' and the address in
// eight hexadecimal digits, which run on into the name that follows.
constexpr std::string_view ADDRESS_TAG = "\x01(";
constexpr std::size_t ADDRESS_DIGITS = 8;

}  // namespace

std::string with_names_changed(std::string_view text, const name_changes& changes) {
  if (changes.empty()) return std::string(text);
  std::string result;
  result.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text.substr(i).starts_with(ADDRESS_TAG)) {
      const std::size_t tag_end = std::min(text.size(), i + ADDRESS_TAG.size() + ADDRESS_DIGITS);
      result.append(text.substr(i, tag_end - i));
      i = tag_end;
      continue;
    }
    if (!word_char(text[i])) {
      result += text[i++];
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && word_char(text[end])) ++end;
    const std::string word(text.substr(i, end - i));
    const auto changed = changes.find(word);
    result += changed == changes.end() ? word : changed->second;
    i = end;
  }
  return result;
}

}  // namespace kernel
