// Addresses an x86 instruction names in its encoding, read from the raw
// fields the decoder gives without decoding operands: where a lea points
// (64-bit code, relative to the next instruction), the table an indexed
// operand reads ([table + index * size], no base register), an immediate
// that may be an address.
#pragma once

#include <optional>

#include "loader/instruction_decoder.h"

namespace kernel::binary {

// The address of a rip-relative memory operand.
std::optional<addr_t> rip_relative_address(const decoded_instruction& d);

// The table of [table + index * entry_size] with no base register.
std::optional<addr_t> indexed_table(const decoded_instruction& d, unsigned entry_size);

struct immediate_field {
  addr_t value = 0;
  addr_t at = 0;  // where the immediate lies in the instruction's bytes
};

// A 32-bit or wider absolute immediate of a mov or push.
std::optional<immediate_field> moved_immediate(const decoded_instruction& d);

}  // namespace kernel::binary
