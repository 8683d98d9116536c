// The functions a binary's call frame tables describe: each frame
// description entry of .eh_frame or .debug_frame covers the code of one
// function, from its first byte to its last.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <llvm/ADT/Triple.h>

#include "loader/image.h"

namespace kernel::binary {

struct frame_table {
  std::string_view bytes;
  std::uint64_t address = 0;  // where the table is loaded: .eh_frame's pointers may count from there
  bool eh = false;            // .eh_frame rather than .debug_frame
};

struct frame_ranges_result {
  std::vector<code_range> ranges;  // in the table's order, empty ones left out
  // The starts of the ranges whose code begins inside a frame rather than
  // in the one a call leaves (see entry_frame.h): the parts a compiler
  // moved out of a function. Read only from a plain .eh_frame.
  std::vector<std::uint64_t> inside_frame_starts;
  std::string error;  // what is wrong with the table
};

// The code of an entry's range. A signal trampoline's entry (its CIE's
// augmentation has an "S") starts a byte before its code, for the
// unwinders that look up a return address less one.
code_range entry_code(code_range range, bool signal_frame);

// The code ranges of the table's entries, as LLVM's DWARF library reads
// them: a plain .eh_frame read here (see quick_frame_ranges.h), any other
// table by LLVM.
frame_ranges_result read_frame_ranges(const frame_table& table, llvm::Triple::ArchType arch, bool little_endian,
                                      std::uint8_t address_size);
// The same, the table read by LLVM whatever it is.
frame_ranges_result read_whole_frame_ranges(const frame_table& table, llvm::Triple::ArchType arch,
                                            bool little_endian, std::uint8_t address_size);

}  // namespace kernel::binary
