#include "loader/symbol_order.h"

#include <algorithm>

#include "loader/radix_sort.h"

namespace kernel::binary {
namespace {

// The indexes sorted by address alone, stably.
std::vector<std::uint32_t> by_address(std::span<const named_address> symbols) {
  std::vector<std::uint32_t> order(symbols.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  radix_sort(order, [&symbols](std::uint32_t index) { return symbols[index].address; });
  return order;
}

}  // namespace

std::vector<std::uint32_t> address_order(std::span<const named_address> symbols) {
  std::vector<std::uint32_t> order = by_address(symbols);
  // Symbols of one address, few as they are, by preference, then name.
  const auto before = [symbols](std::uint32_t a, std::uint32_t b) {
    if (symbols[a].preference != symbols[b].preference) return symbols[a].preference < symbols[b].preference;
    return symbols[a].name < symbols[b].name;
  };
  for (auto run = order.begin(); run != order.end();) {
    const addr_t address = symbols[*run].address;
    const auto run_end = std::find_if(run, order.end(), [&](std::uint32_t i) { return symbols[i].address != address; });
    if (run_end - run > 1) std::sort(run, run_end, before);
    run = run_end;
  }
  return order;
}

}  // namespace kernel::binary
