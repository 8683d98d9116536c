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
    code_range range{.start = description->getInitialLocation(), .size = description->getAddressRange()};
    // A signal trampoline's entry (its CIE's augmentation has an "S") starts
    // a byte before its code, for the unwinders that look up a return
    // address less one: the code itself starts a byte later.
    const llvm::dwarf::CIE* common = description->getLinkedCIE();
    if (common != nullptr && common->getAugmentationString().contains('S') && range.size > 1) {
      ++range.start;
      --range.size;
    }
    result.ranges.push_back(range);
  }
  return result;
}

}  // namespace kernel::binary
