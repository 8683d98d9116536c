// A stable sort of many values by a 32-bit key: three passes of 11 bits,
// which tens of thousands of values (symbols, relocations) pass through
// far faster than a comparison sort.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kernel::binary {

template <typename T, typename Key>
void radix_sort(std::vector<T>& values, Key key) {
  constexpr unsigned DIGIT_BITS = 11;
  constexpr std::size_t DIGITS = std::size_t{1} << DIGIT_BITS;
  std::vector<T> sorted(values.size());
  for (unsigned shift = 0; shift < 32; shift += DIGIT_BITS) {
    const auto digit = [&key, shift](const T& value) {
      return (static_cast<std::uint32_t>(key(value)) >> shift) & (DIGITS - 1);
    };
    std::array<std::size_t, DIGITS + 1> starts{};
    for (const T& value : values) ++starts[digit(value) + 1];
    for (std::size_t d = 1; d <= DIGITS; ++d) starts[d] += starts[d - 1];
    for (const T& value : values) sorted[starts[digit(value)]++] = value;
    values.swap(sorted);
  }
}

}  // namespace kernel::binary
