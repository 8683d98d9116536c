#include "kernel/binary/symbol_order.h"

#include <algorithm>

namespace kernel::binary {

std::vector<std::uint32_t> address_order(std::span<const named_address> symbols) {
  // Sorted as small keys rather than through indexes alone, so that most
  // comparisons read no symbol.
  struct key {
    addr_t address;
    int preference;
    std::uint32_t index;
  };
  std::vector<key> keys;
  keys.reserve(symbols.size());
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    keys.push_back({.address = symbols[i].address, .preference = symbols[i].preference,
                    .index = static_cast<std::uint32_t>(i)});
  }
  std::sort(keys.begin(), keys.end(), [symbols](const key& a, const key& b) {
    if (a.address != b.address) return a.address < b.address;
    if (a.preference != b.preference) return a.preference < b.preference;
    return symbols[a.index].name < symbols[b.index].name;
  });
  std::vector<std::uint32_t> order;
  order.reserve(keys.size());
  for (const key& k : keys) order.push_back(k.index);
  return order;
}

}  // namespace kernel::binary
