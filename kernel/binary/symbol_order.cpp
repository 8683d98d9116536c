#include "kernel/binary/symbol_order.h"

#include <algorithm>
#include <array>

namespace kernel::binary {
namespace {

// The indexes sorted by address alone, stably: a radix sort over the
// address in three digits of 11 bits, which tens of thousands of symbols
// pass through far faster than a comparison sort.
std::vector<std::uint32_t> by_address(std::span<const named_address> symbols) {
  constexpr unsigned DIGIT_BITS = 11;
  constexpr std::size_t DIGITS = std::size_t{1} << DIGIT_BITS;
  std::vector<std::uint32_t> order(symbols.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  std::vector<std::uint32_t> sorted(order.size());
  for (unsigned shift = 0; shift < 32; shift += DIGIT_BITS) {
    const auto digit = [&symbols, shift](std::uint32_t index) { return (symbols[index].address >> shift) & (DIGITS - 1); };
    std::array<std::size_t, DIGITS + 1> starts{};
    for (const std::uint32_t index : order) ++starts[digit(index) + 1];
    for (std::size_t d = 1; d <= DIGITS; ++d) starts[d] += starts[d - 1];
    for (const std::uint32_t index : order) sorted[starts[digit(index)]++] = index;
    order.swap(sorted);
  }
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
  // Equal addresses are adjacent by now, so each run ends at the first different one: 0x10, 0x10,
  // 0x20 gives a run of two, which is sorted, and a run of one, left alone.
  for (auto run = order.begin(); run != order.end();) {
    const addr_t address = symbols[*run].address;
    const auto run_end = std::find_if(run, order.end(), [&](std::uint32_t i) { return symbols[i].address != address; });
    if (run_end - run > 1) std::sort(run, run_end, before);
    run = run_end;
  }
  return order;
}

}  // namespace kernel::binary
