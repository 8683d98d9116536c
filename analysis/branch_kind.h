// What an item's mnemonic and target make of it for block discovery: a
// jump needs a target and a mnemonic that starts with a lowercase "j"; the
// "jmp" and "ret" tests ignore case over their three letters.
#pragma once

#include <string_view>

#include "host/host.h"

enum class branch_kind { none, conditional_jump, unconditional_jump };

namespace branch_detail {

[[nodiscard]] constexpr char ascii_lower(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `prefix` is given in lower case.
[[nodiscard]] constexpr bool starts_with_folded(std::string_view text,
                                                std::string_view prefix) noexcept {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (ascii_lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

}  // namespace branch_detail

[[nodiscard]] constexpr branch_kind classify_branch(std::string_view mnemonic,
                                                    addr_t target) noexcept {
  if (target == NO_ADDR || !mnemonic.starts_with('j')) return branch_kind::none;
  return branch_detail::starts_with_folded(mnemonic, "jmp") ? branch_kind::unconditional_jump
                                                            : branch_kind::conditional_jump;
}

// retn and retf count as returns too.
[[nodiscard]] constexpr bool is_return(std::string_view mnemonic) noexcept {
  return branch_detail::starts_with_folded(mnemonic, "ret");
}
