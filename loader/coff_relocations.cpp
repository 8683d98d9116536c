// Where a PE image or a COFF object holds addresses: the image's base
// relocations, the object's relocations of its sections.
#include <string>

#include <llvm/BinaryFormat/COFF.h>
#include <llvm/Support/Endian.h>

#include "loader/image_reader.h"
#include "loader/section_finder.h"
#include "common/hex_text.h"
#include "common/refused.h"

namespace kernel::binary {
namespace {

using llvm::object::COFFObjectFile;

constexpr std::size_t BLOCK_HEADER_SIZE = sizeof(llvm::object::coff_base_reloc_block_header);

// The bytes of [rva, rva + size) in the file, from any section: the table
// may lie in a section that is not loaded (.reloc is often discardable).
std::optional<std::string_view> table_bytes(const COFFObjectFile& file, std::uint32_t rva, std::uint32_t size) {
  for (const llvm::object::SectionRef& section : file.sections()) {
    const llvm::object::coff_section* header = file.getCOFFSection(section);
    if (rva < header->VirtualAddress) continue;
    const std::uint64_t offset = rva - header->VirtualAddress;
    auto contents = section.getContents();
    if (!contents) {
      llvm::consumeError(contents.takeError());
      continue;
    }
    if (offset < contents->size() && size <= contents->size() - offset) {
      return std::string_view(contents->data() + offset, size);
    }
  }
  return std::nullopt;
}

// One block per page: its RVA, its size with the header, then two-byte
// entries of a type (high four bits) and an offset into the page.
std::optional<image_result> read_base_relocations(const COFFObjectFile& file, image& out) {
  const llvm::object::data_directory* directory = file.getDataDirectory(llvm::COFF::BASE_RELOCATION_TABLE);
  if (directory == nullptr || directory->RelativeVirtualAddress == 0 || directory->Size == 0) return std::nullopt;
  const auto table = table_bytes(file, directory->RelativeVirtualAddress, directory->Size);
  if (!table) return refused("base relocation table: outside the file");
  out.addresses_listed = true;
  // Two bytes an entry at most: the vector never grows (and copies) as
  // the fifty thousand fields of a large DLL go in.
  out.relocations.reserve(out.relocations.size() + table->size() / 2);
  const field_finder fields(out);
  for (std::size_t at = 0; at + BLOCK_HEADER_SIZE <= table->size();) {
    const std::uint32_t page = llvm::support::endian::read32le(table->data() + at);
    const std::uint32_t block_size = llvm::support::endian::read32le(table->data() + at + 4);
    if (block_size < BLOCK_HEADER_SIZE || block_size > table->size() - at || block_size % 2 != 0) {
      return refused("base relocation table: a block of " + std::to_string(block_size) + " bytes at offset " +
                     std::to_string(at));
    }
    for (std::size_t entry = at + BLOCK_HEADER_SIZE; entry + 2 <= at + block_size; entry += 2) {
      const std::uint16_t value = llvm::support::endian::read16le(table->data() + entry);
      const unsigned type = value >> 12;
      const std::uint8_t size = type == llvm::COFF::IMAGE_REL_BASED_DIR64     ? 8
                                : type == llvm::COFF::IMAGE_REL_BASED_HIGHLOW ? 4
                                                                               : 0;
      if (size == 0) continue;  // padding, or a form no x86 linker writes
      const auto place = fields.find(out.base + page + (value & 0xFFFu), size);
      if (!place) continue;
      out.relocations.push_back({.section = place->first, .offset = place->second, .size = size,
                                 .kind = image_relocation::value_kind::held, .target = 0, .target_section = 0});
    }
    at += block_size;
  }
  return std::nullopt;
}

std::uint8_t object_field_size(std::uint16_t machine, std::uint64_t type) {
  if (machine == llvm::COFF::IMAGE_FILE_MACHINE_I386) return type == llvm::COFF::IMAGE_REL_I386_DIR32 ? 4 : 0;
  if (machine == llvm::COFF::IMAGE_FILE_MACHINE_AMD64) {
    if (type == llvm::COFF::IMAGE_REL_AMD64_ADDR64) return 8;
    if (type == llvm::COFF::IMAGE_REL_AMD64_ADDR32) return 4;
  }
  return 0;
}

// An object's absolute relocations against symbols of its own sections;
// the addend is what the field holds.
void read_object_relocations(const COFFObjectFile& file, const std::vector<std::optional<std::size_t>>& loaded,
                             image& out) {
  out.addresses_listed = true;
  for (const llvm::object::SectionRef& section : file.sections()) {
    const std::size_t number = section.getIndex();
    if (number >= loaded.size() || !loaded[number]) continue;
    const image_section& holder = out.sections[*loaded[number]];
    // An object's sections have no address, and LLVM stops the program at
    // the relocations of one that has.
    const llvm::object::coff_section* header = file.getCOFFSection(section);
    if (header->VirtualAddress != 0 && header->NumberOfRelocations != 0) {
      out.warnings.add("section " + holder.name + ": relocations of a section with an address (" +
                       hex_number(header->VirtualAddress) + ") left out");
      continue;
    }
    for (const llvm::object::RelocationRef& relocation : section.relocations()) {
      const std::uint8_t size = object_field_size(file.getMachine(), relocation.getType());
      const std::uint64_t offset = relocation.getOffset();
      if (size == 0 || offset >= holder.contents.size() || size > holder.contents.size() - offset) continue;
      const llvm::object::symbol_iterator symbol = relocation.getSymbol();
      if (symbol == file.symbol_end()) continue;
      const llvm::object::COFFSymbolRef coff = file.getCOFFSymbol(*symbol);
      const int target_number = coff.getSectionNumber();
      if (target_number <= 0 || static_cast<std::size_t>(target_number) > loaded.size() ||
          !loaded[static_cast<std::size_t>(target_number) - 1]) {
        continue;  // undefined, absolute, or in a section that is not loaded
      }
      const char* field = holder.contents.data() + offset;
      const std::uint64_t addend =
          size == 8 ? llvm::support::endian::read64le(field) : llvm::support::endian::read32le(field);
      out.relocations.push_back({.section = *loaded[number], .offset = offset, .size = size,
                                 .kind = image_relocation::value_kind::place, .target = coff.getValue() + addend,
                                 .target_section = *loaded[static_cast<std::size_t>(target_number) - 1]});
    }
  }
}

}  // namespace

std::optional<image_result> read_coff_relocations(const COFFObjectFile& file,
                                                  const std::vector<std::optional<std::size_t>>& loaded,
                                                  image& out) {
  if (out.relocatable) {
    read_object_relocations(file, loaded, out);
    return std::nullopt;
  }
  if ((file.getCharacteristics() & llvm::COFF::IMAGE_FILE_RELOCS_STRIPPED) != 0) return std::nullopt;
  return read_base_relocations(file, out);
}

}  // namespace kernel::binary
