// The texts of an instruction in the host's conventions: the mnemonic alone,
// each operand (Intel syntax, lower case, names for the addresses it
// refers to) and the tagged disassembly line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <Zydis/Zydis.h>

#include "loader/address_names.h"
#include "loader/instruction_decoder.h"

namespace kernel::binary {

struct instruction_text {
  std::string mnemonic;               // plain
  std::vector<std::string> operands;  // plain
  std::string line;                   // tagged
};

// Zydis's Intel formatter with every property the texts depend on pinned,
// and hooks that name the addresses. It stays where it was set up: the
// formatter points into itself for its number prefixes.
struct text_formatter {
  ZydisFormatter formatter;
  ZydisFormatterFunc original_memory = nullptr;
  ZydisFormatterFunc original_address = nullptr;
  ZydisFormatterFunc original_immediate = nullptr;

  text_formatter() = default;
  text_formatter(const text_formatter&) = delete;
  text_formatter& operator=(const text_formatter&) = delete;

  // Sets the formatter up in place; false if Zydis refuses a setting.
  [[nodiscard]] bool set_up();

  // Without `with_line`, the line is left empty.
  [[nodiscard]] instruction_text format(const decoded_instruction& decoded, const address_names& names,
                                        bool with_line = true) const;
};

// The texts of a byte that does not decode: "db" and the byte's value.
instruction_text data_byte_text(std::uint8_t byte);

}  // namespace kernel::binary
