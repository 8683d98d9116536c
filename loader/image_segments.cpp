#include "loader/image_segments.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <utility>

namespace kernel::binary {
namespace {

// A section's start or end, for the sweep through the addresses.
struct boundary {
  std::uint64_t at = 0;
  std::size_t section = 0;
  bool start = false;
};

// The piece [from, to) of a section's bytes, its contents and stretch
// running on to the section's end.
segment piece_of(const section_map& section, std::uint64_t from, std::uint64_t to) {
  const std::size_t offset = std::min<std::size_t>(from - section.start, section.contents.size());
  return {.start = static_cast<addr_t>(from),
          .size = static_cast<std::uint32_t>(to - from),
          .contents = section.contents.substr(offset),
          .stretch = static_cast<std::uint32_t>(section.start + std::uint64_t{section.size} - from)};
}

}  // namespace

std::vector<segment> segments_of(const address_space& space) {
  std::vector<boundary> boundaries;
  boundaries.reserve(2 * space.sections.size());
  for (std::size_t i = 0; i < space.sections.size(); ++i) {
    const section_map& section = space.sections[i];
    if (section.size == 0) continue;
    boundaries.push_back({.at = section.start, .section = i, .start = true});
    boundaries.push_back({.at = std::uint64_t{section.start} + section.size, .section = i, .start = false});
  }
  std::sort(boundaries.begin(), boundaries.end(),
            [](const boundary& a, const boundary& b) { return a.at < b.at; });
  // Between two boundaries the first of the sections open holds the bytes;
  // pieces of the same section next to each other make one segment.
  std::vector<segment> segments;
  std::set<std::size_t> open;
  std::size_t last_owner = space.sections.size();
  std::uint64_t last_end = 0;
  for (std::size_t b = 0; b < boundaries.size();) {
    const std::uint64_t at = boundaries[b].at;
    for (; b < boundaries.size() && boundaries[b].at == at; ++b) {
      if (boundaries[b].start) {
        open.insert(boundaries[b].section);
      } else {
        open.erase(boundaries[b].section);
      }
    }
    if (open.empty() || b == boundaries.size()) continue;
    const std::size_t owner = *open.begin();
    const std::uint64_t to = boundaries[b].at;
    if (owner == last_owner && last_end == at) {
      segments.back() = piece_of(space.sections[owner], segments.back().start, to);
    } else {
      segments.push_back(piece_of(space.sections[owner], at, to));
    }
    last_owner = owner;
    last_end = to;
  }
  return segments;
}

}  // namespace kernel::binary
