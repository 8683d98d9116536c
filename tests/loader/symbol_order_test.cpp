// The symbols in address order: by address across every digit of the
// radix sort, then by preference, then by name among one address's.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "loader/symbol_order.h"

namespace {

using kernel::binary::named_address;

std::vector<std::string> names_in_order(const std::vector<named_address>& symbols) {
  std::vector<std::string> names;
  for (const std::uint32_t index : kernel::binary::address_order(symbols)) names.emplace_back(symbols[index].name);
  return names;
}

named_address symbol(addr_t address, const char* name, int preference = 0) {
  return {.address = address, .name = name, .size = 0, .kind = kernel::binary::symbol_kind::function,
          .preference = preference};
}

TEST(SymbolOrder, SortsByAddressThenPreferenceThenName) {
  const std::vector<named_address> symbols = {
      symbol(0xFFFFFFFE, "top"),         symbol(0x00400800, "b", 5),  symbol(0x00000800, "low_2048"),
      symbol(0x00400800, "a", 5),         symbol(0x000007FF, "low_2047"), symbol(0x00400800, "first", 0),
      symbol(0x00400000, "base"),         symbol(0x80000000, "middle"),  symbol(0x00400800, "", 5),
      symbol(0x003FFFFF, "below_base"),
  };
  EXPECT_EQ(names_in_order(symbols),
            (std::vector<std::string>{"low_2047", "low_2048", "below_base", "base", "first", "", "a", "b", "middle",
                                      "top"}));
}

TEST(SymbolOrder, KeepsEveryIndexOnce) {
  std::vector<named_address> symbols;
  for (addr_t i = 0; i < 5000; ++i) symbols.push_back(symbol((i * 2654435761u) ^ 0x5A5A5A5A, "s", static_cast<int>(i % 3)));
  const std::vector<std::uint32_t> order = kernel::binary::address_order(symbols);
  ASSERT_EQ(order.size(), symbols.size());
  std::vector<bool> seen(symbols.size());
  for (const std::uint32_t index : order) seen[index] = true;
  EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 0);
  for (std::size_t i = 1; i < order.size(); ++i) {
    const named_address& a = symbols[order[i - 1]];
    const named_address& b = symbols[order[i]];
    EXPECT_TRUE(a.address < b.address || (a.address == b.address && a.preference <= b.preference)) << i;
  }
}

}  // namespace
