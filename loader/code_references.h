// What the code of a stripped binary says about where functions start:
// the targets of its direct calls, the code addresses it takes (a lea of
// 64-bit code; a mov or push of an immediate that a relocation says is an
// address, or any such immediate where the file lists no relocations), and
// the tables its indexed operands read ([table + index * pointer size]),
// which hold the targets of switches rather than of calls. The code no
// known function starts (a gap) is decoded one instruction after the
// other; a function's, whose calls the call sweep found already, only
// where its bytes may hold such an instruction.
#pragma once

#include <span>
#include <vector>

#include "loader/address_space.h"
#include "loader/direct_branches.h"
#include "loader/instruction_decoder.h"
#include "loader/start_stretches.h"

namespace kernel::binary {

struct code_references {
  std::vector<addr_t> targets;      // in code, in address order, each once
  std::vector<addr_t> jump_tables;  // in address order, each once
  // Outside code: the jump tables and every other address code takes
  // (leas, relocated immediates), in address order, each once.
  std::vector<addr_t> data;
};

code_references find_code_references(const address_space& space, const instruction_decoder& decoder,
                                     std::span<const start_stretch> stretches);

// The fields of data (outside code sections) that a relocation says hold
// an address and that point into code: function pointers, the tables of
// methods, constructors and callbacks. The fields from each jump table's
// start on, one right after the other, are a switch's, and left out; so
// are the fields of code sections but for lists of constructors there.
struct data_pointers {
  std::vector<addr_t> targets;  // in address order, each once
  // The lists of constructors in code, from their -1 to their closing 0:
  // data, not code. In address order.
  std::vector<code_stretch> lists_in_code;
};
data_pointers code_pointers_in_data(const address_space& space, std::span<const addr_t> jump_tables);

// Whether code could start at ea: not where a relocation says an address
// lies (a list of constructors in code), nor at two zero bytes (an
// instruction no compiler begins a function with, and what fills the gaps
// between tables).
bool may_start_code(const address_space& space, addr_t ea);

}  // namespace kernel::binary
