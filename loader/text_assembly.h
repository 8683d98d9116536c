// The texts of an instruction built from the formatter's tokens as they
// come (loader/ only).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <Zydis/Zydis.h>

#include "loader/format_context.h"
#include "loader/instruction_text.h"

namespace kernel::binary {

inline constexpr std::size_t MNEMONIC_COLUMN = 8;

// Small numbers read better in decimal: "8" rather than "0x8". The
// result is text itself or lies in room.
std::string_view short_number(std::string_view text, std::string& room);

// The tagged line (the head of prefixes and mnemonic, then the operands)
// and each operand's plain text. A "," delimiter and a blank separate
// operands. Without a line to build (`line` null), only the operands.
struct text_assembly {
  const format_context& state;
  std::string* line;           // starts empty
  operand_texts& operands;     // starts empty
  std::size_t head_width = 0;
  std::size_t next_reference = 0;
  bool seen_mnemonic = false;
  bool in_operands = false;
  bool after_separator = false;

  void take(ZydisTokenType type, std::string_view text);
  // The comment with the string an operand points to, if the line has room.
  void end_line();

 private:
  void take_head(ZydisTokenType type, std::string_view text);
  void take_operand_token(ZydisTokenType type, std::string_view text);
  void append_symbol(std::string_view text);
};

}  // namespace kernel::binary
