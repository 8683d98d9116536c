// Functions that follow the end of another's code: where a function's
// flow ends (a return, an unconditional jump, hlt, ud2, a call that never
// returns) and what follows, past its padding, is code that no jump of
// the function before reaches, directly or through a jump table, that
// code starts a function of its own; so does code that an earlier
// function jumps to (a shared tail, a tail call), and code past a sized
// function's body or before a section's first function once its padding
// is passed. A function's end is then its last reachable instruction, not
// the next start found.
#pragma once

#include <span>
#include <vector>

#include "loader/address_space.h"
#include "loader/direct_branches.h"
#include "loader/function_discovery.h"
#include "loader/instruction_decoder.h"
#include "loader/start_stretches.h"

namespace kernel::binary {

// The functions of the stretches' code, in address order, each with the
// size of its reachable code but for a sized body's function, whose size
// is its body's: the stretches' own functions and those found after
// them.
struct code_facts {
  std::span<const addr_t> noreturn;  // addresses a call to which never returns, in address order
  std::span<const addr_t> inferred_noreturn;  // the same, of functions found not to return
  std::span<const addr_t> starts;  // the functions known, in address order
  std::span<const addr_t> data;      // that code takes or reads tables at (see code_references.h)
  std::span<const code_stretch> data_in_code;  // in address order
};
std::vector<function_start> functions_by_reach(const address_space& space, const instruction_decoder& decoder,
                                               std::span<const start_stretch> stretches, const code_facts& facts);

}  // namespace kernel::binary
