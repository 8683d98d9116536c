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

// mov edi, edi; push ebp; mov ebp, esp: the start of a 32-bit function
// that may be hot-patched (Wine's exports), which its frame entry leaves
// out.
constexpr std::string_view HOT_PATCH_PROLOGUE = "\x8b\xff\x55\x8b\xec";

enum class added { none, as_given, with_its_prologue };

// A range in a code section, cut at its end, from its hot-patch prologue
// where one comes right before it.
added add_frame_function(image& out, code_range range) {
  const auto holder = out.section_holding(range.start);
  if (!holder) return added::none;
  const image_section& section = out.sections[*holder];
  if (!section.executable) return added::none;
  range.size = std::min(range.size, section.address + section.size - range.start);
  const std::uint64_t offset = range.start - section.address;
  const std::size_t prologue = HOT_PATCH_PROLOGUE.size();
  const bool patchable = out.mode == machine_mode::x86_32 && offset >= prologue &&
                         offset <= section.contents.size() &&
                         section.contents.substr(offset - prologue, prologue) == HOT_PATCH_PROLOGUE;
  if (patchable) {
    range.start -= prologue;
    range.size += prologue;
  }
  out.frame_functions.push_back(range);
  return patchable ? added::with_its_prologue : added::as_given;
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
    // An entry after a hot-patch prologue begins inside the frame that
    // the prologue makes, but the function begins before it.
    for (const code_range& range : read.ranges) {
      if (add_frame_function(out, range) == added::as_given && inside.contains(range.start)) {
        out.inside_frame_starts.push_back(range.start);
      }
    }
  }
}

}  // namespace kernel::binary
