// What an item's mnemonic and target make of it for block discovery: a
// jump needs a target and a mnemonic that starts with a lowercase "j"; the
// "jmp" and "ret" tests ignore case over their three letters.
#pragma once

#include <string_view>

#include "host/ascii_case.h"
#include "host/host.h"

enum class branch_kind { none, conditional_jump, unconditional_jump };

[[nodiscard]] constexpr branch_kind classify_branch(std::string_view mnemonic,
                                                    addr_t target) noexcept {
  if (target == NO_ADDR || !mnemonic.starts_with('j')) return branch_kind::none;
  return starts_with_ignoring_case(mnemonic, "jmp") ? branch_kind::unconditional_jump
                                                    : branch_kind::conditional_jump;
}

// retn and retf count as returns too.
[[nodiscard]] constexpr bool is_return(std::string_view mnemonic) noexcept {
  return starts_with_ignoring_case(mnemonic, "ret");
}
