// The sweep of a stripped binary's code for call targets: from each known
// function start to the next, the targets of its direct calls, and of its
// direct jumps that leave the swept stretch for code not swept yet (tail
// calls, such as an entry point's jump to the runtime's start-up), until
// no new target turns up. Every byte is swept at most once, and decoded
// only where its bytes could add a start (see quiet_stretches.h).
#pragma once

#include <vector>

#include "loader/address_space.h"
#include "loader/function_discovery.h"
#include "loader/instruction_decoder.h"

namespace kernel::binary {

// `given`: the starts the symbols, the call frame tables and the loaders
// give, in address order, each address once. The starts with the targets
// found, in address order; a target's size is not known.
std::vector<function_start> swept_starts(const std::vector<function_start>& given, const address_space& space,
                                         const instruction_decoder& decoder);

}  // namespace kernel::binary
