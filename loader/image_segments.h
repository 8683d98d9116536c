// The database's segments of a mapped image: its sections' bytes.
#pragma once

#include <vector>

#include "loader/address_space.h"
#include "kernel/database.h"

namespace kernel::binary {

// The sections' bytes as segments in address order, none overlapping, so
// that a lookup can search them: each address lies in the first section
// that holds it, as a lookup through the sections in their order finds it
// (sections may overlap: thread-local storage that takes no room, say).
std::vector<segment> segments_of(const address_space& space);

}  // namespace kernel::binary
