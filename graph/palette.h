// The colour palette written into every graph file. Label text selects its
// entries with colour escapes: host colour codes 1 to 40 map to entries 32
// to 71; entries 72 and 73 are the writer's own, for a node's address line
// and for the address that starts each instruction line.
#pragma once

#include <array>
#include <cstdint>

struct palette_color {
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;
};

inline constexpr int FIRST_PALETTE_ENTRY = 32;
inline constexpr int LAST_PALETTE_ENTRY = 73;

namespace palette_detail {

struct special_entry {
  int number;
  palette_color color;
};

inline constexpr palette_color DEFAULT_COLOR{51, 51, 51};

inline constexpr std::array<special_entry, 7> SPECIAL_ENTRIES{{
    {40, {102, 102, 102}},
    {56, {0, 51, 204}},
    {63, {0, 255, 0}},
    {64, {102, 153, 204}},
    {71, {255, 102, 0}},
    {72, {255, 0, 0}},
    {73, {153, 153, 153}},
}};

}  // namespace palette_detail

// The colour of palette entry `number` (FIRST_PALETTE_ENTRY to LAST_PALETTE_ENTRY).
constexpr palette_color palette_entry(int number) noexcept {
  for (const auto& special : palette_detail::SPECIAL_ENTRIES) {
    if (special.number == number) return special.color;
  }
  return palette_detail::DEFAULT_COLOR;
}
