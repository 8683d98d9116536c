// The image's symbols in address order, sorted once for everything that
// walks them by address: the names, the function starts and where
// functions stop. A large binary has tens of thousands of them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "loader/address_space.h"

namespace kernel::binary {

// Indexes into `symbols`, ordered by address, then preference (the name
// that wins first), then name.
std::vector<std::uint32_t> address_order(std::span<const named_address> symbols);

}  // namespace kernel::binary
