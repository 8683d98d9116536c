// Functions that follow the end of another's code: where a function's
// flow ends (a return, an unconditional jump, hlt, ud2) and what follows,
// past its padding, is code that no jump of the function before reaches,
// directly or through a jump table, that code starts a function of its
// own. So does code past a sized function's body, or before a section's
// first function, once its padding is passed. A function's end is then
// its last reachable instruction, not the next start found.
#pragma once

#include <span>
#include <vector>

#include "loader/address_space.h"
#include "loader/instruction_decoder.h"
#include "loader/start_stretches.h"

namespace kernel::binary {

// The starts found, in address order.
std::vector<addr_t> unreached_code_starts(const address_space& space, const instruction_decoder& decoder,
                                          std::span<const start_stretch> stretches);

}  // namespace kernel::binary
