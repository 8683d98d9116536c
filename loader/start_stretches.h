// The code of a stripped binary cut at its known function starts: each
// executable section's bytes from its start to its first function, and
// from each function start to the next (or the section's end). A start
// whose size is known covers its body; what lies past that, up to the next
// start, is a gap, like the bytes before a section's first start.
#pragma once

#include <span>
#include <vector>

#include "loader/address_space.h"
#include "loader/function_discovery.h"

namespace kernel::binary {

struct start_stretch {
  addr_t start = 0;     // a function's start, or a gap's
  addr_t body_end = 0;  // past the sized body; start where the function has no size or none starts here
  addr_t end = 0;       // the next start or the end of the section's bytes
  bool function = false;  // start is a function's
};

// In address order, none empty; `starts` in address order, each once.
std::vector<start_stretch> start_stretches(const address_space& space, std::span<const function_start> starts);

}  // namespace kernel::binary
