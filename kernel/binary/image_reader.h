// The two halves of read_image, one per object format.
#pragma once

#include <llvm/Object/COFF.h>
#include <llvm/Object/ELFObjectFile.h>

#include "kernel/binary/image.h"

namespace kernel::binary {

image_result read_elf_image(const llvm::object::ELFObjectFileBase& file);
image_result read_coff_image(const llvm::object::COFFObjectFile& file);

// The machine mode and processor name of an LLVM architecture.
void set_processor(image& out, llvm::Triple::ArchType arch);

// Sections sorted by address must not share addresses.
std::string overlap_error(const image& out);

}  // namespace kernel::binary
