// Reads any bytes as an .eh_frame and as a .debug_frame of 64-bit and of
// 32-bit code: the ranges and the error must be those of reading the whole
// table with LLVM, whichever way the table was read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/round_trip.h"
#include "loader/frame_ranges.h"
#include "loader/work_spread.h"

namespace {

void compare(std::string_view bytes, bool eh, llvm::Triple::ArchType arch, std::uint8_t address_size) {
  const kernel::binary::frame_table table{.bytes = bytes, .address = 0x7000, .eh = eh};
  const kernel::binary::frame_ranges_result read = kernel::binary::read_frame_ranges(table, arch, true, address_size);
  const kernel::binary::frame_ranges_result whole =
      kernel::binary::read_whole_frame_ranges(table, arch, true, address_size);
  if (read.error != whole.error) {
    fuzz::abort_on_fault("frame_table_fuzzer", "error \"" + read.error + "\", LLVM's \"" + whole.error + "\"");
  }
  bool same = read.ranges.size() == whole.ranges.size();
  for (std::size_t i = 0; same && i < read.ranges.size(); ++i) {
    same = read.ranges[i].start == whole.ranges[i].start && read.ranges[i].size == whole.ranges[i].size;
  }
  if (!same) {
    fuzz::abort_on_fault("frame_table_fuzzer", std::to_string(read.ranges.size()) + " ranges, LLVM's " +
                                                   std::to_string(whole.ranges.size()) + " (or others)");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  kernel::binary::limit_threads(1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const bool eh : {true, false}) {
    compare(bytes, eh, llvm::Triple::x86_64, 8);
    compare(bytes, eh, llvm::Triple::x86, 4);
  }
  return 0;
}
