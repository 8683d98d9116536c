// Where an ELF file holds addresses: the relocations that write one. An
// image's dynamic relocations name fields by address; an object file's
// relocations name fields of the section they apply to, and the symbol
// whose address the field receives.
#pragma once

#include <bit>
#include <string>

#include <llvm/BinaryFormat/ELF.h>
#include <llvm/Object/ELF.h>
#include <llvm/Support/Endian.h>
#include <llvm/Support/Error.h>

#include "loader/image.h"
#include "loader/section_finder.h"

namespace kernel::binary {

// A relocation type that writes an absolute address, and how wide.
struct elf_address_type {
  std::uint8_t size = 0;  // 0: no absolute address (PC-relative, TLS, copy...)
  bool addend_is_address = false;  // RELATIVE and IRELATIVE: the address is the addend
};

inline elf_address_type elf_address_type_of(std::uint16_t machine, std::uint32_t type) {
  using namespace llvm::ELF;
  if (machine == EM_X86_64) {
    switch (type) {
      case R_X86_64_64:
      case R_X86_64_GLOB_DAT:
      case R_X86_64_JUMP_SLOT: return {.size = 8, .addend_is_address = false};
      case R_X86_64_RELATIVE:
      case R_X86_64_IRELATIVE: return {.size = 8, .addend_is_address = true};
      case R_X86_64_32:
      case R_X86_64_32S: return {.size = 4, .addend_is_address = false};
      default: return {};
    }
  }
  if (machine == EM_386) {
    switch (type) {
      case R_386_32:
      case R_386_GLOB_DAT:
      case R_386_JUMP_SLOT: return {.size = 4, .addend_is_address = false};
      case R_386_RELATIVE:
      case R_386_IRELATIVE: return {.size = 4, .addend_is_address = true};
      default: return {};
    }
  }
  return {};
}

template <class ELFT>
struct elf_relocation_reader {
  const llvm::object::ELFFile<ELFT>& elf;
  const std::vector<std::optional<std::size_t>>& loaded;  // image::sections index of each ELF section
  image& out;

  // The refusal's text, or empty.
  // A damaged table lists none of its fields past the damage, with a warning.
  void read() {
    auto sections = elf.sections();
    if (!sections) {
      out.warnings.add("section headers: " + llvm::toString(sections.takeError()));
      return;
    }
    out.addresses_listed = out.relocatable || elf.getHeader().e_type == llvm::ELF::ET_DYN;
    const field_finder fields(out);
    for (const auto& section : *sections) {
      std::string failed;
      switch (section.sh_type) {
        case llvm::ELF::SHT_REL: failed = read_table(section, elf.rels(section), fields); break;
        case llvm::ELF::SHT_RELA: failed = read_table(section, elf.relas(section), fields); break;
        case llvm::ELF::SHT_RELR: failed = read_relr(section, fields); break;
        default: break;
      }
      if (!failed.empty()) out.warnings.add(std::move(failed));
    }
  }

 private:
  std::string table_error(const typename ELFT::Shdr& table, llvm::Error error) const {
    auto name = elf.getSectionName(table);
    const std::string shown = name ? name->str() : (llvm::consumeError(name.takeError()), "relocation table");
    return "section " + shown + ": " + llvm::toString(std::move(error));
  }

  template <class Range>
  std::string read_table(const typename ELFT::Shdr& table, llvm::Expected<Range> entries,
                         const field_finder& fields) {
    if (!entries) return table_error(table, entries.takeError());
    if (out.relocatable) return read_object_table(table, *entries);
    const typename ELFT::Shdr* symbols = nullptr;
    if (table.sh_link != 0) {
      auto linked = elf.getSection(table.sh_link);
      if (!linked) return table_error(table, linked.takeError());
      symbols = *linked;
    }
    for (const auto& entry : *entries) {
      const elf_address_type type = elf_address_type_of(elf.getHeader().e_machine, entry.getType(false));
      if (type.size == 0) continue;
      const auto place = fields.find(entry.r_offset, type.size);
      if (!place) continue;
      image_relocation field{.section = place->first, .offset = place->second, .size = type.size,
                             .kind = image_relocation::value_kind::held, .target = 0, .target_section = 0};
      // The address the field receives: the addend of a relative
      // relocation, else a symbol of the image's own plus the addend. A
      // field for an import keeps what it holds.
      std::uint64_t addend = 0;
      if constexpr (requires { entry.r_addend; }) {
        addend = static_cast<std::uint64_t>(entry.r_addend);
      } else {
        addend = held_value(*place, type.size);
      }
      if (type.addend_is_address) {
        if constexpr (requires { entry.r_addend; }) {
          field.kind = image_relocation::value_kind::address;
          field.target = addend;
        }
      } else if (symbols != nullptr && entry.getSymbol(false) != 0) {
        auto symbol = elf.getRelocationSymbol(entry, symbols);
        if (!symbol) return table_error(table, symbol.takeError());
        if (*symbol != nullptr && defined_here(**symbol)) {
          field.kind = image_relocation::value_kind::address;
          field.target = (*symbol)->st_value + addend;
        }
      }
      out.relocations.push_back(field);
    }
    return {};
  }

  [[nodiscard]] static bool defined_here(const typename ELFT::Sym& symbol) {
    return symbol.st_shndx != llvm::ELF::SHN_UNDEF && symbol.st_shndx < llvm::ELF::SHN_LORESERVE;
  }

  [[nodiscard]] std::uint64_t held_value(const std::pair<std::size_t, std::uint64_t>& place, std::uint8_t size) const {
    const char* field = out.sections[place.first].contents.data() + place.second;
    return size == 8 ? llvm::support::endian::read64le(field) : llvm::support::endian::read32le(field);
  }

  // The packed form of RELATIVE relocations: every entry an address-wide
  // field that holds its address.
  std::string read_relr(const typename ELFT::Shdr& table, const field_finder& fields) {
    auto entries = elf.relrs(table);
    if (!entries) return table_error(table, entries.takeError());
    constexpr std::uint8_t size = ELFT::Is64Bits ? 8 : 4;
    // Each bitmap word stands for up to 63 fields: a table that stands for
    // more fields than the image's bytes hold is no image's, and would take
    // many times its own size to unpack.
    std::uint64_t fields_listed = 0;
    for (const auto& word : *entries) {
      const std::uint64_t value = word;
      fields_listed += (value & 1) == 0 ? 1 : static_cast<std::uint64_t>(std::popcount(value)) - 1;
    }
    std::uint64_t image_bytes = 0;
    for (const image_section& section : out.sections) image_bytes += section.contents.size();
    if (fields_listed > image_bytes / size) {
      return table_error(table, llvm::createStringError(llvm::inconvertibleErrorCode(),
                                                        "lists more fields than the image holds"));
    }
    for (const auto& entry : elf.decode_relrs(*entries)) {
      const auto place = fields.find(entry.r_offset, size);
      if (!place) continue;
      out.relocations.push_back({.section = place->first, .offset = place->second, .size = size,
                                 .kind = image_relocation::value_kind::held, .target = 0, .target_section = 0});
    }
    return {};
  }

  // An object's table applies to the section sh_info names; each field
  // receives its symbol's address plus the addend (the field's own value
  // where the table has no addends).
  template <class Range>
  std::string read_object_table(const typename ELFT::Shdr& table, const Range& entries) {
    if (table.sh_info >= loaded.size() || !loaded[table.sh_info]) return {};
    const std::size_t holder_index = *loaded[table.sh_info];
    const image_section& holder = out.sections[holder_index];
    auto symbols = elf.getSection(table.sh_link);
    if (!symbols) return table_error(table, symbols.takeError());
    for (const auto& entry : entries) {
      const elf_address_type type = elf_address_type_of(elf.getHeader().e_machine, entry.getType(false));
      const std::uint64_t offset = entry.r_offset;
      if (type.size == 0 || offset >= holder.contents.size() || type.size > holder.contents.size() - offset) {
        continue;
      }
      auto symbol = elf.getRelocationSymbol(entry, *symbols);
      if (!symbol) return table_error(table, symbol.takeError());
      if (*symbol == nullptr) continue;
      const unsigned target_index = (*symbol)->st_shndx;
      if (target_index == llvm::ELF::SHN_UNDEF || target_index >= loaded.size() || !loaded[target_index]) continue;
      std::uint64_t addend = 0;
      if constexpr (requires { entry.r_addend; }) {
        addend = static_cast<std::uint64_t>(entry.r_addend);
      } else {
        const char* field = holder.contents.data() + offset;
        addend = type.size == 8 ? llvm::support::endian::read64le(field) : llvm::support::endian::read32le(field);
      }
      out.relocations.push_back({.section = holder_index, .offset = offset, .size = type.size,
                                 .kind = image_relocation::value_kind::place,
                                 .target = (*symbol)->st_value + addend, .target_section = *loaded[target_index]});
    }
    return {};
  }
};

}  // namespace kernel::binary
