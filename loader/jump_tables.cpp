#include "loader/jump_tables.h"

#include <algorithm>

namespace kernel::binary {

std::vector<addr_t> jump_table_targets(const address_space& space, jump_table table, const jump_table_bounds& bounds) {
  std::vector<addr_t> targets;
  const unsigned size = table.kind == jump_table::entries::absolute ? space.pointer_size() : 4;
  for (std::size_t i = 0; i < std::min(bounds.most, MAX_JUMP_TABLE_ENTRIES); ++i) {
    const std::uint64_t at = std::uint64_t{table.address} + i * size;
    if (at + size > NO_ADDR) break;
    const auto field = static_cast<addr_t>(at);
    if (i > 0 && std::binary_search(bounds.data.begin(), bounds.data.end(), field)) break;
    const bool absolute = table.kind == jump_table::entries::absolute;
    if (absolute && space.addresses_listed && !space.holds_address(field, size)) break;
    const auto entry = space.read_value(static_cast<addr_t>(at), size);
    if (!entry) break;
    const std::int64_t target = table.kind == jump_table::entries::absolute
                                    ? static_cast<std::int64_t>(*entry)
                                    : std::int64_t{table.address} + static_cast<std::int32_t>(*entry);
    if (target < std::int64_t{bounds.low} || target >= std::int64_t{bounds.high}) break;
    targets.push_back(static_cast<addr_t>(target));
  }
  return targets;
}

}  // namespace kernel::binary
