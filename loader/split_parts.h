// The split parts of functions: code that gcc moves out of a function (its
// cold paths, "NAME.cold") with a frame table entry of its own. Such a part
// is no function: it belongs to the one function that jumps to it. A
// candidate is a function named NAME.cold or NAME.cold.N, or one without
// a name of its own whose entry begins inside a frame (see entry_frame.h);
// it is a part where direct jumps reach it, all from one other function,
// and no direct call does. A part of a function that keeps no frame
// begins in the frame a call leaves, as a function does: one without a
// name whose entry does so is a part only where, besides, a conditional
// jump reaches it and it never returns (no byte of it could be a return),
// as a cold path that ends in a call that does not return, or in a trap.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "loader/address_space.h"
#include "loader/instruction_decoder.h"
#include "kernel/database.h"

namespace kernel::binary {

struct part_evidence {
  std::span<const function_range> frame_functions;  // any order
  std::span<const addr_t> inside_frame_starts;    // any order
  std::function<bool(addr_t)> has_own_name;       // a symbol names the address
  std::optional<addr_t> entry;                    // the entry point is no part
};

struct split_functions {
  std::vector<function> functions;     // those that are no part, in start order
  std::vector<function_part> parts;    // in start order, numbered after `functions`
};

// `all`: every function found, in start order, none overlapping.
split_functions split_off_parts(const std::vector<function>& all, const part_evidence& evidence,
                                const address_space& space, const instruction_decoder& decoder);

// Whether a name is that of a cold part: "NAME.cold" or "NAME.cold.N".
bool is_cold_part_name(std::string_view name);

}  // namespace kernel::binary
