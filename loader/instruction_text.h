// The texts of an instruction in the host's conventions: the mnemonic alone,
// each operand (Intel syntax, lower case, names for the addresses it
// refers to) and the tagged disassembly line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

// The plain texts of an instruction's operands, one after another in one
// string: formatting every instruction of a binary, room kept from one
// instruction to the next takes no allocation each.
class operand_texts {
 public:
  void clear() noexcept {
    characters_.clear();
    ends_.clear();
  }
  // Starts the next operand, empty so far.
  void begin_next() { ends_.push_back(characters_.size()); }
  // Appends to the last operand begun.
  void append(std::string_view text) {
    characters_ += text;
    ends_.back() = characters_.size();
  }
  [[nodiscard]] std::size_t size() const noexcept { return ends_.size(); }
  [[nodiscard]] std::string_view operator[](std::size_t index) const noexcept {
    const std::size_t start = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(characters_).substr(start, ends_[index] - start);
  }

 private:
  std::string characters_;
  std::vector<std::size_t> ends_;
};

// The texts of an instruction made into room that the next instruction
// formatted into the same room reuses; the mnemonic is Zydis's own.
struct instruction_text_room {
  std::string_view mnemonic;
  operand_texts operands;
  std::string line;  // tagged; empty when not asked for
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
  // The same texts, into room kept by the caller.
  void format_into(const decoded_instruction& decoded, const address_names& names, bool with_line,
                   instruction_text_room& room) const;
};

// The texts of a byte that does not decode: "db" and the byte's value.
instruction_text data_byte_text(std::uint8_t byte);

}  // namespace kernel::binary
