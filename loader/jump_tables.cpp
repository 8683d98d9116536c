#include "loader/jump_tables.h"

namespace kernel::binary {

std::vector<addr_t> jump_table_targets(const address_space& space, jump_table table, addr_t low, addr_t high) {
  std::vector<addr_t> targets;
  const unsigned size = table.kind == jump_table::entries::absolute ? space.pointer_size() : 4;
  for (std::size_t i = 0; i < MAX_JUMP_TABLE_ENTRIES; ++i) {
    const std::uint64_t at = std::uint64_t{table.address} + i * size;
    if (at + size > NO_ADDR) break;
    const auto entry = space.read_value(static_cast<addr_t>(at), size);
    if (!entry) break;
    const std::int64_t target = table.kind == jump_table::entries::absolute
                                    ? static_cast<std::int64_t>(*entry)
                                    : std::int64_t{table.address} + static_cast<std::int32_t>(*entry);
    if (target < std::int64_t{low} || target >= std::int64_t{high}) break;
    targets.push_back(static_cast<addr_t>(target));
  }
  return targets;
}

}  // namespace kernel::binary
