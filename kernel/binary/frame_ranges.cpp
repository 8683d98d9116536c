#include "kernel/binary/frame_ranges.h"

#include <llvm/DebugInfo/DWARF/DWARFDataExtractor.h>
#include <llvm/DebugInfo/DWARF/DWARFDebugFrame.h>
#include <llvm/Support/Error.h>

namespace kernel::binary {

frame_ranges_result read_frame_ranges(const frame_table& table, llvm::Triple::ArchType arch, bool little_endian,
                                      std::uint8_t address_size) {
  const llvm::DWARFDataExtractor data(llvm::StringRef(table.bytes.data(), table.bytes.size()), little_endian,
                                      address_size);
  llvm::DWARFDebugFrame frames(arch, table.eh, table.address);
  if (llvm::Error failed = frames.parse(data)) return {.ranges = {}, .error = llvm::toString(std::move(failed))};
  frame_ranges_result result;
  for (const llvm::dwarf::FrameEntry& entry : frames.entries()) {
    const auto* description = llvm::dyn_cast<llvm::dwarf::FDE>(&entry);
    if (description == nullptr || description->getAddressRange() == 0) continue;
    result.ranges.push_back({.start = description->getInitialLocation(), .size = description->getAddressRange()});
  }
  return result;
}

}  // namespace kernel::binary
