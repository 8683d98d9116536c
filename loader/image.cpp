#include "loader/image.h"

#include <algorithm>
#include <numeric>

#include <llvm/BinaryFormat/Magic.h>
#include <llvm/Object/ObjectFile.h>
#include <llvm/Support/Error.h>
#include <llvm/Support/MemoryBufferRef.h>

#include "loader/image_reader.h"

namespace kernel::binary {

std::string processor_name(std::string_view arch_name) {
  if (arch_name == "i386" || arch_name == "x86" || arch_name == "x86_64") return "metapc";
  if (arch_name.starts_with("aarch64") || arch_name.starts_with("arm64")) return "aarch64";
  if (arch_name.starts_with("arm") || arch_name.starts_with("thumb")) return "arm";
  if (arch_name.starts_with("mips")) return "mips";
  if (arch_name.starts_with("ppc") || arch_name.starts_with("powerpc")) return "ppc";
  return std::string(arch_name);
}

void set_processor(image& out, llvm::Triple::ArchType arch) {
  out.processor = processor_name(llvm::Triple::getArchTypeName(arch).str());
  switch (arch) {
    case llvm::Triple::x86: out.mode = machine_mode::x86_32; break;
    case llvm::Triple::x86_64: out.mode = machine_mode::x86_64; break;
    default: out.mode = machine_mode::other; break;
  }
}

void image_warnings::add(std::string what) {
  if (std::find(shown.begin(), shown.end(), what) != shown.end()) return;
  if (shown.size() < MAX_SHOWN) {
    shown.push_back(std::move(what));
  } else {
    ++more;
  }
}

void drop_overlapping_sections(image& out) {
  if (out.relocatable) return;
  std::vector<std::size_t> order(out.sections.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return out.sections[a].address < out.sections[b].address;
  });
  std::vector<bool> dropped(out.sections.size(), false);
  const image_section* kept = nullptr;
  for (const std::size_t i : order) {
    const image_section& section = out.sections[i];
    if (kept != nullptr && section.address - kept->address < kept->size) {
      out.warnings.add("sections " + kept->name + " and " + section.name + " overlap: " + section.name +
                       " left out");
      dropped[i] = true;
    } else {
      kept = &section;
    }
  }
  if (std::find(dropped.begin(), dropped.end(), true) == dropped.end()) return;

  // The sections that stay keep their order; symbols and relocations follow
  // their sections.
  std::vector<std::size_t> moved_to(out.sections.size());
  std::vector<image_section> sections;
  for (std::size_t i = 0; i < out.sections.size(); ++i) {
    moved_to[i] = sections.size();
    if (!dropped[i]) sections.push_back(std::move(out.sections[i]));
  }
  out.sections = std::move(sections);
  std::erase_if(out.symbols, [&](const image_symbol& symbol) { return dropped[symbol.section]; });
  for (image_symbol& symbol : out.symbols) symbol.section = moved_to[symbol.section];
  const auto into_dropped = [&](const image_relocation& r) {
    return dropped[r.section] || (r.kind == image_relocation::value_kind::place && dropped[r.target_section]);
  };
  std::erase_if(out.relocations, into_dropped);
  for (image_relocation& r : out.relocations) {
    r.section = moved_to[r.section];
    if (r.kind == image_relocation::value_kind::place) r.target_section = moved_to[r.target_section];
  }
}

namespace {

std::string format_name(llvm::StringRef bytes) {
  switch (llvm::identify_magic(bytes)) {
    case llvm::file_magic::elf:
    case llvm::file_magic::elf_relocatable:
    case llvm::file_magic::elf_executable:
    case llvm::file_magic::elf_shared_object:
    case llvm::file_magic::elf_core: return "ELF file";
    case llvm::file_magic::pecoff_executable: return "PE file";
    case llvm::file_magic::coff_object:
    case llvm::file_magic::coff_import_library:
    case llvm::file_magic::coff_cl_gl_object: return "COFF file";
    default: return "ELF or PE/COFF file";
  }
}

}  // namespace

image_result read_image(std::string_view bytes) {
  const llvm::MemoryBufferRef buffer(llvm::StringRef(bytes.data(), bytes.size()), "");
  llvm::Expected<std::unique_ptr<llvm::object::ObjectFile>> file =
      llvm::object::ObjectFile::createObjectFile(buffer);
  if (!file) {
    return {.read = std::nullopt,
            .error = "not a readable " + format_name(buffer.getBuffer()) + ": " + llvm::toString(file.takeError())};
  }
  if ((*file)->isELF()) return read_elf_image(**file);
  if (const auto* coff = llvm::dyn_cast<llvm::object::COFFObjectFile>(file->get())) {
    return read_coff_image(*coff);
  }
  return {.read = std::nullopt, .error = "not an ELF or PE/COFF file"};
}

}  // namespace kernel::binary
