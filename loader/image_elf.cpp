// ELF files through LLVM's typed ELFFile interface: every table access is
// bounds-checked there and reports an error instead of failing hard.
#include <algorithm>
#include <limits>
#include <set>

#include <llvm/BinaryFormat/ELF.h>
#include <llvm/Object/ELF.h>
#include <llvm/Support/Error.h>

#include "loader/elf_loader_calls.h"
#include "loader/elf_relocations.h"
#include "loader/elf_symbol_versions.h"
#include "loader/frame_ranges.h"
#include "loader/image_reader.h"
#include "common/hex_text.h"
#include "common/refused.h"

namespace kernel::binary {
namespace {

constexpr std::uint64_t PAGE_MASK = 0xFFF;

using kernel::refused;

image_result refused(std::string_view context, llvm::Error error) {
  return refused(std::string(context) + ": " + llvm::toString(std::move(error)));
}

template <class ELFT>
constexpr std::uint64_t address_limit() {
  return ELFT::Is64Bits ? std::numeric_limits<std::uint64_t>::max()
                        : std::numeric_limits<std::uint32_t>::max();
}

std::optional<symbol_kind> kind_of(unsigned elf_type) {
  switch (elf_type) {
    case llvm::ELF::STT_FUNC:
    case llvm::ELF::STT_GNU_IFUNC: return symbol_kind::function;
    case llvm::ELF::STT_OBJECT:
    case llvm::ELF::STT_COMMON: return symbol_kind::data;
    case llvm::ELF::STT_NOTYPE: return symbol_kind::label;
    default: return std::nullopt;  // sections, files, thread-local offsets
  }
}

int preference_of(symbol_kind kind, unsigned binding) {
  const int by_kind = kind == symbol_kind::function ? 0 : kind == symbol_kind::data ? 10 : 20;
  const int by_binding = binding == llvm::ELF::STB_GLOBAL ? 0 : binding == llvm::ELF::STB_WEAK ? 1 : 2;
  return by_kind + by_binding;
}

template <class ELFT>
struct elf_reader {
  const llvm::object::ELFFile<ELFT>& elf;
  image out;
  // image::sections index of each ELF section that is loaded
  std::vector<std::optional<std::size_t>> loaded;

  // A damaged part of the file is left out with a warning.
  void warn(std::string_view context, llvm::Error error) {
    out.warnings.add(std::string(context) + ": " + llvm::toString(std::move(error)));
  }

  // Without its section headers nothing of the file can be read.
  std::optional<image_result> read_sections() {
    auto sections = elf.sections();
    if (!sections) return refused("section headers", sections.takeError());
    loaded.assign(sections->size(), std::nullopt);
    std::size_t index = 0;
    for (const auto& section : *sections) read_section(section, index++);
    return std::nullopt;
  }

  // A section whose bytes or addresses cannot be had is left out; one whose
  // name cannot be read goes by its number.
  void read_section(const typename ELFT::Shdr& section, std::size_t index) {
    const bool nobits = section.sh_type == llvm::ELF::SHT_NOBITS;
    if ((section.sh_flags & llvm::ELF::SHF_ALLOC) == 0 || section.sh_size == 0) return;
    // Thread-local zero-fill is a template, not memory at its address.
    if (nobits && (section.sh_flags & llvm::ELF::SHF_TLS) != 0) return;
    // A section whose name cannot be read goes by its index.
    std::string name = "section " + std::to_string(index);
    std::string label = name;  // the section as messages call it
    if (auto read = elf.getSectionName(section)) {
      name = read->str();
      label = "section " + name;
    } else {
      warn(label + " name", read.takeError());
    }
    if (section.sh_size > address_limit<ELFT>() - section.sh_addr) {
      out.warnings.add(label + ": size " + hex_number(section.sh_size) +
                       " wraps around the address space");
      return;
    }
    image_section mapped{.name = name,
                         .address = section.sh_addr,
                         .size = section.sh_size,
                         .alignment = std::max<std::uint64_t>(section.sh_addralign, 1),
                         .contents = {},
                         .executable = (section.sh_flags & llvm::ELF::SHF_EXECINSTR) != 0};
    if (!nobits) {
      auto contents = elf.getSectionContents(section);
      if (!contents) {
        warn(label, contents.takeError());
        return;
      }
      mapped.contents = std::string_view(reinterpret_cast<const char*>(contents->data()),
                                         contents->size());
    }
    loaded[index] = out.sections.size();
    out.sections.push_back(std::move(mapped));
  }

  // The section headers were read once already.
  void read_symbol_tables() {
    auto sections = elf.sections();
    if (!sections) {
      warn("section headers", sections.takeError());
      return;
    }
    for (const auto& section : *sections) {
      if (section.sh_type == llvm::ELF::SHT_SYMTAB || section.sh_type == llvm::ELF::SHT_DYNSYM) {
        read_symbol_table(section);
      }
    }
  }

  // A table that cannot be read is left out, and so is a symbol that makes
  // no sense.
  void read_symbol_table(const typename ELFT::Shdr& table) {
    const bool dynamic = table.sh_type == llvm::ELF::SHT_DYNSYM;
    const char* table_name = dynamic ? "dynamic symbol table" : "symbol table";
    auto symbols = elf.symbols(&table);
    if (!symbols) return warn(table_name, symbols.takeError());
    auto strings = elf.getStringTableForSymtab(table);
    if (!strings) return warn(table_name, strings.takeError());
    const std::optional<elf_symbol_versions<ELFT>> versions = versions_of(table, table_name);
    std::size_t index = 0;
    for (const auto& symbol : *symbols) {
      if (index++ == 0) continue;  // entry 0 is the null symbol
      read_symbol(symbol, *strings, dynamic, table_name, versions ? &*versions : nullptr, index - 1);
    }
  }

  // The versions of a table's symbols, where the file has them; a damaged
  // version table gives none, with a warning.
  std::optional<elf_symbol_versions<ELFT>> versions_of(const typename ELFT::Shdr& table, std::string_view table_name) {
    std::string problem;
    auto versions = elf_symbol_versions<ELFT>::of(elf, table, problem);
    if (!problem.empty()) out.warnings.add(std::string(table_name) + ": versions: " + problem);
    return versions;
  }

  // The symbol's name as the file's bytes hold it, or with its version,
  // made for the image to keep.
  std::string_view name_with_version(llvm::StringRef name, const elf_symbol_versions<ELFT>* versions,
                                     std::size_t index) {
    const std::string_view plain(name.data(), name.size());
    if (versions == nullptr) return plain;
    std::optional<std::string> versioned = versions->versioned(plain, index);
    if (!versioned) return plain;
    return out.made_names->emplace_back(std::move(*versioned));
  }

  void read_symbol(const typename ELFT::Sym& symbol, llvm::StringRef strings, bool dynamic,
                   std::string_view table_name, const elf_symbol_versions<ELFT>* versions, std::size_t index) {
    const std::optional<symbol_kind> kind = kind_of(symbol.getType());
    const unsigned section_index = symbol.st_shndx;
    if (!kind || section_index == llvm::ELF::SHN_UNDEF || section_index >= llvm::ELF::SHN_LORESERVE) {
      return;
    }
    auto name = symbol.getName(strings);
    if (!name) return warn(table_name, name.takeError());
    if (name->empty()) return;
    std::uint64_t value = symbol.st_value;
    if (*kind == symbol_kind::function && elf.getHeader().e_machine == llvm::ELF::EM_ARM) {
      value &= ~std::uint64_t{1};  // the Thumb bit
    }
    if (symbol.st_size > address_limit<ELFT>() - value) {
      out.warnings.add(std::string(table_name) + ": symbol " + name->str() + ": size " + hex_number(symbol.st_size) +
                       " wraps around the address space");
      return;
    }
    if (section_index >= loaded.size()) {
      out.warnings.add(std::string(table_name) + ": symbol " + name->str() + ": section " +
                       std::to_string(section_index) + " does not exist");
      return;
    }
    if (!loaded[section_index]) return;
    const image_section& section = out.sections[*loaded[section_index]];
    const std::uint64_t offset = out.relocatable ? value : value - section.address;
    if (!out.relocatable && value < section.address) return;
    if (offset >= section.size) return;
    if (*kind == symbol_kind::function && !dynamic) out.has_function_symbols = true;
    out.symbols.push_back({.name = name_with_version(*name, versions, index),
                           .section = *loaded[section_index],
                           .offset = offset,
                           .size = symbol.st_size,
                           .kind = *kind,
                           .preference = preference_of(*kind, symbol.getBinding()),
                           .import_slot = false,
                           .exported = dynamic,
                           .defined_here = false});
  }

  // The GOT slots the dynamic linker fills with the addresses of imports,
  // each named by the symbol of its relocation: the slots of the PLT's
  // stubs (R_*_JUMP_SLOT) and of code that calls or loads through the GOT
  // (R_*_GLOB_DAT). Only the dynamic relocations of an x86 image say so.
  // A damaged table names none of its slots past the damage, with a warning.
  void read_import_slots() {
    const unsigned machine = elf.getHeader().e_machine;
    if (out.relocatable || (machine != llvm::ELF::EM_386 && machine != llvm::ELF::EM_X86_64)) return;
    auto sections = elf.sections();
    if (!sections) {
      warn("section headers", sections.takeError());
      return;
    }
    for (const auto& section : *sections) {
      if (section.sh_type != llvm::ELF::SHT_RELA && section.sh_type != llvm::ELF::SHT_REL) continue;
      if (auto failed = read_relocation_table(section)) out.warnings.add(std::move(failed->error));
    }
  }

  std::optional<image_result> read_relocation_table(const typename ELFT::Shdr& table) {
    auto name = elf.getSectionName(table);
    const std::string table_name = "relocation section " + (name ? name->str() : std::string("?"));
    if (!name) llvm::consumeError(name.takeError());
    auto symbols = elf.getSection(table.sh_link);
    if (!symbols) return refused(table_name, symbols.takeError());
    // Relocations of no symbol table (static relocations in a stripped
    // file, say) name nothing.
    if ((*symbols)->sh_type != llvm::ELF::SHT_DYNSYM && (*symbols)->sh_type != llvm::ELF::SHT_SYMTAB) {
      return std::nullopt;
    }
    auto strings = elf.getStringTableForSymtab(**symbols);
    if (!strings) return refused(table_name, strings.takeError());
    const std::optional<elf_symbol_versions<ELFT>> versions = versions_of(**symbols, table_name);
    const auto read_all = [&](auto entries) -> std::optional<image_result> {
      if (!entries) return refused(table_name, entries.takeError());
      for (const auto& relocation : *entries) {
        if (auto failed = read_import_slot(relocation, *symbols, *strings, table_name, versions ? &*versions : nullptr)) {
          return failed;
        }
      }
      return std::nullopt;
    };
    return table.sh_type == llvm::ELF::SHT_RELA ? read_all(elf.relas(table)) : read_all(elf.rels(table));
  }

  template <class relocation_entry>
  std::optional<image_result> read_import_slot(const relocation_entry& relocation, const typename ELFT::Shdr* symbols,
                                               llvm::StringRef strings, const std::string& table_name,
                                               const elf_symbol_versions<ELFT>* versions) {
    const std::uint32_t type = relocation.getType(false);
    const bool x86_64 = elf.getHeader().e_machine == llvm::ELF::EM_X86_64;
    const bool jump_slot = x86_64 ? type == llvm::ELF::R_X86_64_JUMP_SLOT : type == llvm::ELF::R_386_JUMP_SLOT;
    const bool glob_dat = x86_64 ? type == llvm::ELF::R_X86_64_GLOB_DAT : type == llvm::ELF::R_386_GLOB_DAT;
    if (!jump_slot && !glob_dat) return std::nullopt;
    auto symbol = elf.getRelocationSymbol(relocation, symbols);
    if (!symbol) return refused(table_name, symbol.takeError());
    if (*symbol == nullptr) return std::nullopt;
    auto name = (*symbol)->getName(strings);
    if (!name) return refused(table_name, name.takeError());
    const std::uint64_t slot = relocation.r_offset;
    const auto section = out.section_holding(slot);
    if (name->empty() || !section) return std::nullopt;
    // A symbol of the file's own, called through the slot, goes by its
    // definition's name.
    const unsigned defined_in = (*symbol)->st_shndx;
    const bool defined_here = defined_in != llvm::ELF::SHN_UNDEF && defined_in < llvm::ELF::SHN_LORESERVE;
    out.symbols.push_back({.name = defined_here ? name_with_version(*name, versions, relocation.getSymbol(false))
                                                : std::string_view(name->data(), name->size()),
                           .section = *section,
                           .offset = slot - out.sections[*section].address,
                           .size = 0,
                           .kind = symbol_kind::data,
                           .preference = IMPORT_SLOT_PREFERENCE,
                           .import_slot = true,
                           .exported = false,
                           .defined_here = defined_here});
    return std::nullopt;
  }

  // The functions of the call frame tables of x86 code, the code that is
  // decoded. An object file's tables hold addresses that its relocations
  // have yet to fill in: none are read.
  // A damaged table gives no functions, with a warning.
  void read_frame_tables(llvm::Triple::ArchType arch) {
    if (out.relocatable || out.mode == machine_mode::other) return;
    auto sections = elf.sections();
    if (!sections) {
      warn("section headers", sections.takeError());
      return;
    }
    for (const auto& section : *sections) {
      // A compressed table (a separate debug file's) is left unread.
      if (section.sh_type == llvm::ELF::SHT_NOBITS || (section.sh_flags & llvm::ELF::SHF_COMPRESSED) != 0) continue;
      auto name = elf.getSectionName(section);
      if (!name || (*name != ".eh_frame" && *name != ".debug_frame")) continue;
      auto contents = elf.getSectionContents(section);
      if (!contents) {
        warn("section " + name->str(), contents.takeError());
        continue;
      }
      const frame_table table{.bytes = std::string_view(reinterpret_cast<const char*>(contents->data()),
                                                        contents->size()),
                              .address = section.sh_addr,
                              .eh = *name == ".eh_frame"};
      frame_ranges_result read = read_frame_ranges(table, arch, ELFT::TargetEndianness == llvm::support::little,
                                                   ELFT::Is64Bits ? 8 : 4);
      if (!read.error.empty()) {
        out.warnings.add("section " + name->str() + ": " + read.error);
        continue;
      }
      const std::set<std::uint64_t> inside(read.inside_frame_starts.begin(), read.inside_frame_starts.end());
      for (const code_range& range : read.ranges) {
        if (add_frame_function(range) && inside.contains(range.start)) out.inside_frame_starts.push_back(range.start);
      }
    }
  }

  // A range in a code section, cut at its end; false where it is none.
  // The entry that covers a whole table of stubs (.plt, .plt.got,
  // .plt.sec) is no function.
  bool add_frame_function(code_range range) {
    const auto holder = out.section_holding(range.start);
    if (!holder) return false;
    const image_section& section = out.sections[*holder];
    const bool stubs = section.name == ".plt" || section.name.starts_with(".plt.");
    if (!section.executable || stubs) return false;
    range.size = std::min(range.size, section.address + section.size - range.start);
    out.frame_functions.push_back(range);
    return true;
  }

  void read_base_and_entry() {
    const auto& header = elf.getHeader();
    if (out.relocatable) return;
    std::optional<std::uint64_t> lowest;
    for (const image_section& section : out.sections) {
      if (!lowest || section.address < *lowest) lowest = section.address;
    }
    out.base = lowest.value_or(0) & ~PAGE_MASK;
    if (header.e_entry != 0) out.entry = header.e_entry;
  }
};

template <class ELFT>
image_result read_elf(const llvm::object::ObjectFile& file) {
  auto elf = llvm::object::ELFFile<ELFT>::create(file.getData());
  if (!elf) return refused("ELF header", elf.takeError());
  elf_reader<ELFT> reader{.elf = *elf, .out = {}, .loaded = {}};
  set_processor(reader.out, file.getArch());
  reader.out.relocatable = elf->getHeader().e_type == llvm::ELF::ET_REL;
  if (auto failed = reader.read_sections()) return std::move(*failed);
  reader.read_symbol_tables();
  reader.read_import_slots();
  reader.read_frame_tables(file.getArch());
  reader.read_base_and_entry();
  elf_relocation_reader<ELFT> relocations{.elf = *elf, .loaded = reader.loaded, .out = reader.out};
  relocations.read();
  elf_loader_call_reader<ELFT>{.elf = *elf, .out = reader.out}.read();
  drop_overlapping_sections(reader.out);
  return {.read = std::move(reader.out), .error = {}};
}

}  // namespace

image_result read_elf_image(const llvm::object::ObjectFile& file) {
  using namespace llvm::object;
  const bool wide = file.getBytesInAddress() == 8;
  if (file.isLittleEndian()) return wide ? read_elf<ELF64LE>(file) : read_elf<ELF32LE>(file);
  return wide ? read_elf<ELF64BE>(file) : read_elf<ELF32BE>(file);
}

}  // namespace kernel::binary
