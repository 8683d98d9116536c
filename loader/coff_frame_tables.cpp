// The call frame tables of a PE image: mingw-w64's gcc and Wine's DLLs
// carry an .eh_frame, read as an ELF image's is.
#include <algorithm>
#include <set>
#include <string>
#include <string_view>

#include <llvm/Support/Error.h>

#include "loader/frame_ranges.h"
#include "loader/image_reader.h"

namespace kernel::binary {
namespace {

// The table's name in a COFF section header, or cut to its eight bytes
// where the linker kept to short names.
bool is_frame_table(std::string_view name, bool& eh) {
  eh = name == ".eh_frame" || name == ".eh_fram";
  return eh || name == ".debug_frame";
}

// A range in a code section, cut at its end; false where it is none.
bool add_frame_function(image& out, code_range range) {
  const auto holder = out.section_holding(range.start);
  if (!holder) return false;
  const image_section& section = out.sections[*holder];
  if (!section.executable) return false;
  range.size = std::min(range.size, section.address + section.size - range.start);
  out.frame_functions.push_back(range);
  return true;
}

}  // namespace

void read_coff_frame_tables(const llvm::object::COFFObjectFile& file, image& out) {
  if (out.relocatable || out.mode == machine_mode::other) return;
  for (const llvm::object::SectionRef& section : file.sections()) {
    llvm::Expected<llvm::StringRef> name = section.getName();
    if (!name) {
      llvm::consumeError(name.takeError());  // told of when the sections were read
      continue;
    }
    bool eh = false;
    if (!is_frame_table(*name, eh)) continue;
    llvm::Expected<llvm::StringRef> contents = section.getContents();
    if (!contents) {
      llvm::consumeError(contents.takeError());
      continue;
    }
    // The table's pointers are the image's addresses at its own base, or
    // count from where they lie: either way, addresses at the base.
    const frame_table table{.bytes = std::string_view(contents->data(), contents->size()),
                            .address = section.getAddress(),
                            .eh = eh};
    frame_ranges_result read =
        read_frame_ranges(table, file.getArch(), true, static_cast<std::uint8_t>(file.getBytesInAddress()));
    if (!read.error.empty()) {
      out.warnings.add("section " + name->str() + ": " + read.error);
      continue;
    }
    const std::set<std::uint64_t> inside(read.inside_frame_starts.begin(), read.inside_frame_starts.end());
    for (const code_range& range : read.ranges) {
      if (add_frame_function(out, range) && inside.contains(range.start)) {
        out.inside_frame_starts.push_back(range.start);
      }
    }
  }
}

}  // namespace kernel::binary
