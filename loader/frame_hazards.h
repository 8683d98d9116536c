// Where LLVM's reading of a call frame table would go wrong rather than
// refuse it, found by walking the entries as LLVM does until it would
// stop. The table is refused there instead, after the entries before it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kernel::binary {

struct frame_hazard {
  std::size_t offset = 0;  // of the entry
  std::string problem;     // what the refusal says
};

// `eh`: an .eh_frame rather than a .debug_frame.
std::optional<frame_hazard> first_frame_hazard(std::string_view bytes, bool eh, bool little_endian);

}  // namespace kernel::binary
