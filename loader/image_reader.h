// The two halves of read_image, one per object format.
#pragma once

#include <optional>
#include <vector>

#include <llvm/Object/COFF.h>
#include <llvm/Object/ObjectFile.h>

#include "loader/image.h"

namespace kernel::binary {

// The ELF half reads the file through the typed ELFFile interface alone:
// LLVM 14's ELFObjectFile header does not compile with clang 14 in C++20.
image_result read_elf_image(const llvm::object::ObjectFile& file);
image_result read_coff_image(const llvm::object::COFFObjectFile& file);

// Where a PE image's or COFF object's addresses are (see image::relocations),
// for the sections read so far; `loaded` maps each section (by number - 1)
// to its index among them.
std::optional<image_result> read_coff_relocations(const llvm::object::COFFObjectFile& file,
                                                  const std::vector<std::optional<std::size_t>>& loaded,
                                                  image& out);

// The functions of a PE image's call frame tables (.eh_frame, .debug_frame)
// into out.frame_functions; a damaged table gives none, with a warning.
void read_coff_frame_tables(const llvm::object::COFFObjectFile& file, image& out);
// The functions of an x86-64 PE image's exception table (.pdata) into
// out.frame_functions.
void read_pe_exception_table(const llvm::object::COFFObjectFile& file, image& out);

// The machine mode and processor name of an LLVM architecture.
void set_processor(image& out, llvm::Triple::ArchType arch);

// Sections sorted by address must not share addresses: of two that do, the
// later is left out, with a warning.
void drop_overlapping_sections(image& out);

}  // namespace kernel::binary
