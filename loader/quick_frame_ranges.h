// The code ranges of a plain .eh_frame (see eh_frame_entries.h), read here
// rather than by LLVM, which builds every instruction of every entry: most
// of the time of reading a large library's table. Each entry's header is
// read and its instructions are only checked. Only entries in the forms
// compilers write are read so: for a table with any entry otherwise this
// gives nothing, and LLVM reads it, so that what it says of a damaged
// table stays its own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "loader/eh_frame_entries.h"
#include "loader/frame_ranges.h"

namespace kernel::binary {

// The ranges in the table's order, empty ones left out, as LLVM gives them;
// into inside_frame_starts, where given, the starts of those whose code
// begins inside a frame (see entry_frame.h), in the same order.
std::optional<std::vector<code_range>> quick_frame_ranges(const frame_table& table,
                                                          std::span<const frame_entry> entries, bool little_endian,
                                                          std::uint8_t address_size,
                                                          std::vector<std::uint64_t>* inside_frame_starts = nullptr);

}  // namespace kernel::binary
