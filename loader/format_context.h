// What the formatter's hooks of one formatting call share with the call
// and with the assembly of its texts (loader/ only).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include <Zydis/Zydis.h>

#include "loader/address_names.h"
#include "common/callback_guard.h"

namespace kernel::binary {

struct text_formatter;

// The token type of the words the hooks add: "offset ", "large ".
inline constexpr ZydisTokenType TOKEN_KEYWORD = ZYDIS_TOKEN_USER;

struct symbol_reference {
  addr_t address = 0;
  bool code = false;
};

struct format_context {
  const text_formatter* self = nullptr;
  const address_names* names = nullptr;
  // One per symbol token, in order; an instruction names few addresses.
  std::array<symbol_reference, ZYDIS_MAX_OPERAND_COUNT> references{};
  std::size_t reference_count = 0;
  bool wants_line = true;  // else the texts leave the line out
  std::optional<std::string> string_comment;
  // The mnemonic of a waiting control instruction, which Zydis prints in
  // its no-wait form; null for every other instruction.
  const char* waiting_mnemonic = nullptr;
  callback_guard guard;  // what a hook threw, for after Zydis returned
};

inline format_context& context_of(ZydisFormatterContext* context) {
  return *static_cast<format_context*>(context->user_data);
}

}  // namespace kernel::binary
