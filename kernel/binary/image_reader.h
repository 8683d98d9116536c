// The two halves of read_image, one per object format.
#pragma once

#include <llvm/Object/COFF.h>
#include <llvm/Object/ObjectFile.h>

#include "kernel/binary/image.h"

namespace kernel::binary {

// The ELF half reads the file through the typed ELFFile interface alone:
// LLVM 14's ELFObjectFile header does not compile with clang 14 in C++20.
image_result read_elf_image(const llvm::object::ObjectFile& file);
image_result read_coff_image(const llvm::object::COFFObjectFile& file);

// The machine mode and processor name of an LLVM architecture.
void set_processor(image& out, llvm::Triple::ArchType arch);

// Sections sorted by address must not share addresses: of two that do, the
// later is left out, with a warning.
void drop_overlapping_sections(image& out);

}  // namespace kernel::binary
