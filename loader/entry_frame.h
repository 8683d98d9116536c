// The frame a call frame table entry's code begins in, from the rules its
// CIE's initial instructions and its own instructions set before the
// first advance. A function begins in the frame a call leaves (the CFA the
// stack pointer plus the return address's size, no register saved yet);
// code the compiler moved out of a function (a cold part) begins in the
// middle of that function's frame.
#pragma once

#include <cstdint>
#include <string_view>

namespace kernel::binary {

enum class entry_frame {
  call,    // as a call leaves it
  inside,  // inside a frame: the CFA moved, or a register saved
  unknown  // instructions read here do not say
};

struct frame_rules_context {
  std::uint8_t address_size = 8;     // 8: x86-64's stack pointer, 4: i386's
  std::uint64_t return_column = 16;  // the CIE's return address column
  std::int64_t data_alignment = -8;  // the CIE's data alignment factor
};

// The frame after `common` (a CIE's initial instructions) and then `own`
// (an FDE's instructions) up to the first advance, or their end.
entry_frame frame_at_entry(std::string_view common, std::string_view own, const frame_rules_context& context);

}  // namespace kernel::binary
