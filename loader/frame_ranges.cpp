#include "loader/frame_ranges.h"

#include <optional>
#include <string>
#include <vector>

#include <llvm/DebugInfo/DWARF/DWARFDataExtractor.h>
#include <llvm/DebugInfo/DWARF/DWARFDebugFrame.h>
#include <llvm/Support/Error.h>

#include "loader/eh_frame_entries.h"
#include "loader/frame_hazards.h"
#include "loader/quick_frame_ranges.h"

namespace kernel::binary {
namespace {

// Adds the code ranges of a table's entries to result; false where LLVM
// refuses the table, with its reason in result.error.
bool add_ranges(std::string_view bytes, std::uint64_t address, bool eh, llvm::Triple::ArchType arch,
                bool little_endian, std::uint8_t address_size, frame_ranges_result& result) {
  if (std::optional<frame_hazard> hazard = first_frame_hazard(bytes, eh, little_endian)) {
    // LLVM reads the entries before it, and refuses the table there if
    // not before.
    if (!add_ranges(bytes.substr(0, hazard->offset), address, eh, arch, little_endian, address_size, result)) {
      return false;
    }
    result.ranges.clear();
    result.error = std::move(hazard->problem);
    return false;
  }
  const llvm::DWARFDataExtractor data(llvm::StringRef(bytes.data(), bytes.size()), little_endian, address_size);
  llvm::DWARFDebugFrame frames(arch, eh, address);
  if (llvm::Error failed = frames.parse(data)) {
    result.error = llvm::toString(std::move(failed));
    return false;
  }
  for (const llvm::dwarf::FrameEntry& entry : frames.entries()) {
    const auto* description = llvm::dyn_cast<llvm::dwarf::FDE>(&entry);
    if (description == nullptr || description->getAddressRange() == 0) continue;
    const llvm::dwarf::CIE* common = description->getLinkedCIE();
    result.ranges.push_back(entry_code({.start = description->getInitialLocation(), .size = description->getAddressRange()},
                                       common != nullptr && common->getAugmentationString().contains('S')));
  }
  return true;
}

}  // namespace

code_range entry_code(code_range range, bool signal_frame) {
  if (signal_frame && range.size > 1) {
    ++range.start;
    --range.size;
  }
  return range;
}

frame_ranges_result read_frame_ranges(const frame_table& table, llvm::Triple::ArchType arch, bool little_endian,
                                      std::uint8_t address_size) {
  // LLVM keeps every entry's parsed instructions until the table goes,
  // several times the table's size, and spends most of its time making
  // them. A plain .eh_frame is read here instead. Any other table is read
  // by LLVM, whole: a damaged entry may read on into the next one, so
  // that only the whole table reads as LLVM reads it.
  if (table.eh) {
    if (const std::optional<std::vector<frame_entry>> entries = plain_entries(table.bytes, little_endian)) {
      std::vector<std::uint64_t> inside;
      if (std::optional<std::vector<code_range>> quick =
              quick_frame_ranges(table, *entries, little_endian, address_size, &inside)) {
        return {.ranges = std::move(*quick), .inside_frame_starts = std::move(inside), .error = {}};
      }
    }
  }
  return read_whole_frame_ranges(table, arch, little_endian, address_size);
}

frame_ranges_result read_whole_frame_ranges(const frame_table& table, llvm::Triple::ArchType arch,
                                            bool little_endian, std::uint8_t address_size) {
  frame_ranges_result whole;
  static_cast<void>(add_ranges(table.bytes, table.address, table.eh, arch, little_endian, address_size, whole));
  return whole;
}

}  // namespace kernel::binary
