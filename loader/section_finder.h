// Finds the section of an image read so far that holds a field, by the
// file's own addresses.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "loader/image.h"

namespace kernel::binary {

// The loaded section whose file bytes hold [address, address + size), and
// the offset into it, found among the sections in address order.
struct field_finder {
  const image& out;
  std::vector<std::size_t> by_address;

  explicit field_finder(const image& in) : out(in), by_address(in.sections.size()) {
    for (std::size_t i = 0; i < by_address.size(); ++i) by_address[i] = i;
    std::sort(by_address.begin(), by_address.end(),
              [&](std::size_t a, std::size_t b) { return in.sections[a].address < in.sections[b].address; });
  }

  [[nodiscard]] std::optional<std::pair<std::size_t, std::uint64_t>> find(std::uint64_t address,
                                                                          std::uint64_t size) const {
    const auto after = std::upper_bound(by_address.begin(), by_address.end(), address,
                                        [&](std::uint64_t a, std::size_t i) { return a < out.sections[i].address; });
    if (after == by_address.begin()) return std::nullopt;
    const std::size_t index = *std::prev(after);
    const image_section& section = out.sections[index];
    const std::uint64_t offset = address - section.address;
    if (offset >= section.contents.size() || size > section.contents.size() - offset) return std::nullopt;
    return std::pair{index, offset};
  }
};

}  // namespace kernel::binary
