#include "loader/start_stretches.h"

#include <algorithm>

namespace kernel::binary {

std::vector<start_stretch> start_stretches(const address_space& space, std::span<const function_start> starts) {
  std::vector<start_stretch> stretches;
  stretches.reserve(starts.size() + space.sections.size());
  auto next = starts.begin();
  for (const section_map& section : space.sections) {
    if (!section.executable || section.file_end() <= section.start) continue;
    const addr_t section_end = section.file_end();
    next = std::lower_bound(next, starts.end(), section.start,
                            [](const function_start& f, addr_t ea) { return f.address < ea; });
    addr_t covered = section.start;
    for (; next != starts.end() && next->address < section_end; ++next) {
      if (covered < next->address) {
        stretches.push_back({.start = covered, .body_end = covered, .end = next->address, .function = false});
      }
      const addr_t end = next + 1 != starts.end() ? std::min(section_end, (next + 1)->address) : section_end;
      const addr_t body_end = next->size < end - next->address ? next->address + next->size : end;
      stretches.push_back({.start = next->address, .body_end = body_end, .end = end, .function = true});
      covered = end;
    }
    if (covered < section_end) {
      stretches.push_back({.start = covered, .body_end = covered, .end = section_end, .function = false});
    }
  }
  return stretches;
}

}  // namespace kernel::binary
