// The targets of a switch's jump table, read without knowing its size:
// entries are taken while each points into the function that jumps
// through it. A table of absolute addresses ([table + index * size] as
// the jump's own operand, or a load the jump's register came from) holds
// addresses as wide as a pointer; one of 64-bit position-independent code
// (a lea of the table, a load of an entry, an add of the two) holds 32-bit
// offsets from the table's start.
#pragma once

#include <span>
#include <vector>

#include "loader/address_space.h"

namespace kernel::binary {

struct jump_table {
  enum class entries { absolute, from_table };
  addr_t address = 0;
  entries kind = entries::absolute;
};

// At most this many entries are read from one table.
inline constexpr std::size_t MAX_JUMP_TABLE_ENTRIES = 4096;

// Where a table's entries may lie and point.
struct jump_table_bounds {
  addr_t low = 0;   // the targets in [low, high)
  addr_t high = 0;
  // Addresses of data that code takes, in address order: another table,
  // or other data, begins at each, so none lies inside the table.
  std::span<const addr_t> data;
  std::size_t most = MAX_JUMP_TABLE_ENTRIES;  // entries read at most
};

// The targets, in the table's order, up to the first entry that points
// outside the bounds, or lies where other data begins; where the file
// lists its addresses, an absolute entry must be one of them.
std::vector<addr_t> jump_table_targets(const address_space& space, jump_table table, const jump_table_bounds& bounds);

}  // namespace kernel::binary
