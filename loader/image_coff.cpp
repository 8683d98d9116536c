// PE and COFF files through LLVM's COFFObjectFile.
#include <limits>
#include <string>

#include <llvm/BinaryFormat/COFF.h>
#include <llvm/Support/Endian.h>
#include <llvm/Support/Error.h>

#include "loader/address_space.h"
#include "loader/image_reader.h"

namespace kernel::binary {
namespace {

using llvm::object::COFFObjectFile;
using llvm::object::coff_section;

constexpr std::uint32_t UNMAPPED_SECTION = llvm::COFF::IMAGE_SCN_MEM_DISCARDABLE |
                                           llvm::COFF::IMAGE_SCN_LNK_REMOVE |
                                           llvm::COFF::IMAGE_SCN_LNK_INFO;
// Section symbols name nothing: they only end the function before them.
constexpr int BOUNDARY_PREFERENCE = 50;
// Longer is no module's name (a Windows path's limit).
constexpr std::uint64_t MAX_MODULE_NAME_LENGTH = 260;
// A name made for an import by ordinal, "STEM_65535", stays short enough to
// need no cleaned copy later (names are cut at 255 bytes).
constexpr std::size_t MAX_ORDINAL_STEM_LENGTH = 255 - 6;
// What one import's symbol costs on its way through loading: the symbol
// here, and its copies as a named address, in the address order and among
// the names, none of them larger.
constexpr std::uint64_t IMPORT_SYMBOL_COST = 4 * sizeof(image_symbol);
// What a name made for an import by ordinal costs besides its bytes.
constexpr std::uint64_t MADE_NAME_COST = sizeof(std::string) + 1;
// The bytes the imports may take, read and made: twice the file's size and
// this much more. Tables that do not overlap stay well within it, names and
// all; a hostile file whose tables all point at the same bytes, or that
// imports millions of functions by ordinal, is cut short there.
constexpr std::uint64_t IMPORT_ALLOWANCE = 32 << 20;

// Where one module's imports are, as RVAs: its name, the table that names
// each import, and the slots the loader fills with their addresses.
struct import_tables {
  std::uint64_t module_name = 0;
  std::uint64_t lookup = 0;
  std::uint64_t slots = 0;
};

constexpr std::uint32_t CODE_SECTION = llvm::COFF::IMAGE_SCN_CNT_CODE |
                                       llvm::COFF::IMAGE_SCN_MEM_EXECUTE;

struct coff_reader {
  const COFFObjectFile& file;
  image out;
  bool is_image = false;
  // image::sections index by COFF section number - 1
  std::vector<std::optional<std::size_t>> loaded;

  // A damaged part of the file is left out with a warning.
  void warn(std::string_view context, llvm::Error error) {
    out.warnings.add(std::string(context) + ": " + llvm::toString(std::move(error)));
  }

  // Every section's file bytes are checked here, loaded or not: LLVM's
  // lookups by RVA trust them. A section whose name or bytes cannot be
  // read is left out.
  void read_sections() {
    for (const llvm::object::SectionRef& section : file.sections()) {
      const coff_section* header = file.getCOFFSection(section);
      loaded.push_back(std::nullopt);
      auto name = section.getName();
      if (!name) {
        warn("section " + std::to_string(section.getIndex() + 1) + " name", name.takeError());
        continue;
      }
      auto contents = section.getContents();
      if (!contents) {
        warn("section " + name->str(), contents.takeError());
        continue;
      }
      const std::uint64_t size = !is_image              ? header->SizeOfRawData
                                 : header->VirtualSize ? header->VirtualSize
                                                       : header->SizeOfRawData;
      if ((header->Characteristics & UNMAPPED_SECTION) != 0 || size == 0) continue;
      const std::uint64_t address = section.getAddress();
      if (size > std::numeric_limits<std::uint64_t>::max() - address) {
        out.warnings.add("section " + name->str() + ": its size wraps around the address space");
        continue;
      }
      loaded.back() = out.sections.size();
      out.sections.push_back({.name = name->str(),
                              .address = address,
                              .size = size,
                              .alignment = std::max<std::uint64_t>(section.getAlignment(), 1),
                              .contents = std::string_view(contents->data(), contents->size()),
                              .executable = (header->Characteristics & CODE_SECTION) != 0});
    }
  }

  void read_symbols() {
    // LLVM finds the table's end with 32-bit arithmetic, so a count past the
    // file can wrap around to a table it accepts: the count is checked here.
    const std::uint64_t table_end = std::uint64_t{file.getPointerToSymbolTable()} +
                                    std::uint64_t{file.getNumberOfSymbols()} * file.getSymbolTableEntrySize();
    if (file.getSymbolTable() == 0 || table_end > file.getData().size()) {
      if (file.getNumberOfSymbols() != 0) out.warnings.add("symbol table: it lies outside the file");
      return;
    }
    out.symbols.reserve(out.symbols.size() + file.getNumberOfSymbols());
    for (const llvm::object::SymbolRef& symbol : file.symbols()) {
      const llvm::object::COFFSymbolRef coff = file.getCOFFSymbol(symbol);
      // LLVM counts every static symbol with an aux record as a section's;
      // a static function's aux record is its function record instead.
      const bool function_type = coff.getComplexType() == llvm::COFF::IMAGE_SYM_DTYPE_FUNCTION;
      if (coff.isFileRecord() || coff.getSectionNumber() <= 0) continue;
      if (coff.isSectionDefinition() && !function_type) {
        add_boundary(coff);
        continue;
      }
      const std::uint8_t storage = coff.getStorageClass();
      const bool external = storage == llvm::COFF::IMAGE_SYM_CLASS_EXTERNAL;
      const bool local = storage == llvm::COFF::IMAGE_SYM_CLASS_STATIC;
      const bool label = storage == llvm::COFF::IMAGE_SYM_CLASS_LABEL;
      if (!external && !local && !label) continue;
      auto name = symbol.getName();
      if (!name) {
        warn("symbol table", name.takeError());
        continue;
      }
      const auto number = static_cast<std::size_t>(coff.getSectionNumber());
      if (name->empty() || number > loaded.size() || !loaded[number - 1]) continue;
      const std::size_t section = *loaded[number - 1];
      if (coff.getValue() >= out.sections[section].size) continue;
      const bool function = !label && function_type;
      const symbol_kind kind = function ? symbol_kind::function
                               : label  ? symbol_kind::label
                                        : symbol_kind::data;
      if (function) out.has_function_symbols = true;
      const int by_kind = function ? 0 : label ? 20 : 10;
      out.symbols.push_back({.name = std::string_view(name->data(), name->size()),
                             .section = section,
                             .offset = coff.getValue(),
                             .size = 0,
                             .kind = kind,
                             .preference = by_kind + (external ? 0 : 2)});
    }
  }

  // A section symbol inside code: where one object file's code of that
  // section begins in a linked image. At a section's start it adds nothing.
  void add_boundary(const llvm::object::COFFSymbolRef& coff) {
    const auto number = static_cast<std::size_t>(coff.getSectionNumber());
    if (number > loaded.size() || !loaded[number - 1]) return;
    const std::size_t section = *loaded[number - 1];
    if (!out.sections[section].executable || coff.getValue() == 0 || coff.getValue() >= out.sections[section].size) {
      return;
    }
    out.symbols.push_back({.name = {},
                           .section = section,
                           .offset = coff.getValue(),
                           .size = 0,
                           .kind = symbol_kind::boundary,
                           .preference = BOUNDARY_PREFERENCE});
  }

  // The loaded section holding address, and the offset into it.
  [[nodiscard]] std::optional<std::pair<std::size_t, std::uint64_t>> locate(std::uint64_t address) const {
    const auto section = out.section_holding(address);
    if (!section) return std::nullopt;
    return std::pair{*section, address - out.sections[*section].address};
  }

  // The file's bytes of [rva, rva + size), when they all lie in one section.
  [[nodiscard]] std::optional<std::string_view> bytes_at(std::uint64_t rva, std::uint64_t size) const {
    const auto place = locate(out.base + rva);
    if (!place) return std::nullopt;
    const std::string_view contents = out.sections[place->first].contents;
    if (place->second > contents.size() || size > contents.size() - place->second) return std::nullopt;
    return contents.substr(place->second, size);
  }

  // The bytes of a table of count entries: none when it is empty, as the
  // name table of a module that exports by ordinal only is, at RVA 0.
  [[nodiscard]] std::optional<std::string_view> table_at(std::uint64_t rva, std::uint32_t count,
                                                         std::uint64_t entry_size) const {
    if (count == 0) return std::string_view{};
    return bytes_at(rva, count * entry_size);
  }

  // The export table read through LLVM's record layouts, with every table
  // checked against the file first: LLVM's own iterator indexes the tables
  // unchecked and looks each name up by a linear search.
  void read_exports() {
    const llvm::object::data_directory* directory = file.getDataDirectory(llvm::COFF::EXPORT_TABLE);
    if (directory == nullptr || directory->RelativeVirtualAddress == 0) return;
    using llvm::object::export_directory_table_entry;
    const auto table = bytes_at(directory->RelativeVirtualAddress, sizeof(export_directory_table_entry));
    if (!table) return out.warnings.add("export table: outside the file");
    const auto* exports = reinterpret_cast<const export_directory_table_entry*>(table->data());
    const auto addresses = table_at(exports->ExportAddressTableRVA, exports->AddressTableEntries, 4);
    const auto names = table_at(exports->NamePointerRVA, exports->NumberOfNamePointers, 4);
    const auto ordinals = table_at(exports->OrdinalTableRVA, exports->NumberOfNamePointers, 2);
    if (!addresses || !names || !ordinals) return out.warnings.add("export table: a table lies outside the file");

    const auto address_of = [&](std::size_t i) {
      return llvm::support::endian::read32le(addresses->data() + 4 * i);
    };
    std::vector<std::string_view> export_names(exports->AddressTableEntries);
    // The table lies in the file (checked above), so the count is bounded.
    out.symbols.reserve(out.symbols.size() + exports->AddressTableEntries);
    for (std::size_t i = 0; i < exports->NumberOfNamePointers; ++i) {
      const std::uint16_t ordinal = llvm::support::endian::read16le(ordinals->data() + 2 * i);
      const auto name = c_string_at(llvm::support::endian::read32le(names->data() + 4 * i));
      if (ordinal < export_names.size() && name) export_names[ordinal] = *name;
    }
    const std::uint64_t forwarders_start = directory->RelativeVirtualAddress;
    for (std::size_t i = 0; i < export_names.size(); ++i) {
      const std::uint32_t rva = address_of(i);
      if (rva == 0 || rva - forwarders_start < directory->Size) continue;  // unused, or forwarded
      const auto place = locate(out.base + rva);
      if (!place) continue;
      const bool code = out.sections[place->first].executable;
      out.symbols.push_back({.name = export_names[i],
                             .section = place->first,
                             .offset = place->second,
                             .size = 0,
                             .kind = code ? symbol_kind::function : symbol_kind::data,
                             .preference = code ? 5 : 15,
                             .import_slot = false,
                             .exported = true});
    }
  }

  // The file's bytes from rva to the end of its section's bytes: empty where
  // the section is zero-filled, nullopt outside every section.
  [[nodiscard]] std::optional<std::string_view> bytes_from(std::uint64_t rva) const {
    const auto place = locate(out.base + rva);
    if (!place) return std::nullopt;
    const std::string_view contents = out.sections[place->first].contents;
    return contents.substr(std::min<std::uint64_t>(place->second, contents.size()));
  }

  [[nodiscard]] std::optional<std::string_view> c_string_at(std::uint64_t rva,
                                                            std::uint64_t limit = std::string_view::npos) const {
    const auto rest = bytes_from(rva);
    if (!rest) return std::nullopt;
    const std::size_t end = rest->substr(0, limit).find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    return rest->substr(0, end);
  }

  // The import directory: one entry per module, ended by an empty entry.
  void read_imports(std::uint64_t& budget) {
    const llvm::object::data_directory* directory = file.getDataDirectory(llvm::COFF::IMPORT_TABLE);
    if (directory == nullptr || directory->RelativeVirtualAddress == 0) return;
    using entry = llvm::object::coff_import_directory_table_entry;
    const auto table = bytes_from(directory->RelativeVirtualAddress);
    if (!table || table->size() < sizeof(entry)) return out.warnings.add("import table: outside the file");
    for (std::size_t at = 0; at + sizeof(entry) <= table->size() && budget > 0; at += sizeof(entry)) {
      const auto* module = reinterpret_cast<const entry*>(table->data() + at);
      if (module->isNull()) break;
      // Some linkers leave out the lookup table: the slots name the imports
      // until the loader fills them.
      const std::uint32_t lookup =
          module->ImportLookupTableRVA != 0 ? module->ImportLookupTableRVA : module->ImportAddressTableRVA;
      read_import_slots({.module_name = module->NameRVA, .lookup = lookup, .slots = module->ImportAddressTableRVA},
                        budget);
    }
  }

  // The delay-load directory, whose oldest form gives addresses where the
  // newer gives RVAs.
  void read_delay_imports(std::uint64_t& budget) {
    const llvm::object::data_directory* directory = file.getDataDirectory(llvm::COFF::DELAY_IMPORT_DESCRIPTOR);
    if (directory == nullptr || directory->RelativeVirtualAddress == 0) return;
    using entry = llvm::object::delay_import_directory_table_entry;
    const auto table = bytes_from(directory->RelativeVirtualAddress);
    if (!table || table->size() < sizeof(entry)) return out.warnings.add("delay import table: outside the file");
    for (std::size_t at = 0; at + sizeof(entry) <= table->size() && budget > 0; at += sizeof(entry)) {
      const auto* module = reinterpret_cast<const entry*>(table->data() + at);
      if (module->Name == 0) break;
      const bool by_rva = (module->Attributes & 1) != 0;
      const auto rva = [&](std::uint32_t value) -> std::uint64_t {
        if (by_rva) return value;
        return value > out.base ? value - out.base : 0;  // 0: no table
      };
      read_import_slots({.module_name = rva(module->Name),
                         .lookup = rva(module->DelayImportNameTable),
                         .slots = rva(module->DelayImportAddressTable)},
                        budget);
    }
  }

  void read_import_slots(const import_tables& tables, std::uint64_t& budget) {
    if (file.getPE32PlusHeader() != nullptr) {
      read_slots<llvm::object::import_lookup_table_entry64>(tables, budget);
    } else {
      read_slots<llvm::object::import_lookup_table_entry32>(tables, budget);
    }
  }

  // Each slot of one module becomes a data symbol named by its import. A
  // table or name outside the file leaves out what it would name, and the
  // slots end with their section. Every byte of a lookup table or a name
  // read, and every byte of a symbol or a name made, is charged to the
  // budget: a hostile file whose modules all point at the same bytes is not
  // read over and over, and one of millions of imports by ordinal makes no
  // more than the budget holds.
  template <typename lookup_entry>
  void read_slots(const import_tables& tables, std::uint64_t& budget) {
    if (tables.lookup == 0 || tables.slots == 0) return;
    const auto module = c_string_at(tables.module_name, std::min(budget, MAX_MODULE_NAME_LENGTH + 1));
    const auto lookup = bytes_from(tables.lookup);
    const auto slots = locate(out.base + tables.slots);
    if (!module || !lookup || !slots) return;
    budget -= std::min<std::uint64_t>(budget, module->size() + 1);
    const std::string stem = ordinal_stem(*module);
    const std::uint64_t slots_size = out.sections[slots->first].size - slots->second;
    const std::size_t count = std::min<std::uint64_t>(lookup->size(), slots_size) / sizeof(lookup_entry);
    for (std::size_t i = 0; i < count; ++i) {
      if (budget < sizeof(lookup_entry) + IMPORT_SYMBOL_COST) return budget_exhausted(budget);
      budget -= sizeof(lookup_entry) + IMPORT_SYMBOL_COST;
      const auto* import = reinterpret_cast<const lookup_entry*>(lookup->data() + i * sizeof(lookup_entry));
      if (import->Data == 0) return;
      std::optional<std::string_view> name;
      if (import->isOrdinal()) {
        const std::string made = stem + "_" + std::to_string(import->getOrdinal());
        if (budget < made.size() + MADE_NAME_COST) return budget_exhausted(budget);
        budget -= made.size() + MADE_NAME_COST;
        name = out.made_names->emplace_back(made);
      } else {
        // The name follows the two bytes of the loader's hint.
        name = c_string_at(std::uint64_t{import->getHintNameRVA()} + 2, budget);
        if (name) budget -= std::min<std::uint64_t>(budget, name->size() + 1);
      }
      if (!name || name->empty()) continue;
      out.symbols.push_back({.name = *name,
                             .section = slots->first,
                             .offset = slots->second + i * sizeof(lookup_entry),
                             .size = 0,
                             .kind = symbol_kind::data,
                             .preference = IMPORT_SLOT_PREFERENCE,  // below "__imp__CreateFileW@28"
                             .import_slot = true});
    }
  }

  // "WS2_32" of WS2_32.dll, which names its ordinal 23 "WS2_32_23": made
  // once for all of the module's imports, cleaned and cut as names are.
  static std::string ordinal_stem(std::string_view module) {
    const std::string_view stem = module.substr(0, module.rfind('.'));
    return sanitized_name(stem.substr(0, MAX_ORDINAL_STEM_LENGTH));
  }

  // The imports end where the budget does; the file is told of once.
  void budget_exhausted(std::uint64_t& budget) {
    budget = 0;
    out.warnings.add("import tables: more imports than a file of this size may make; the rest are left out");
  }

  void read_entry() {
    std::uint32_t entry = 0;
    if (const auto* pe32 = file.getPE32Header()) entry = pe32->AddressOfEntryPoint;
    if (const auto* pe64 = file.getPE32PlusHeader()) entry = pe64->AddressOfEntryPoint;
    if (entry != 0) out.entry = out.base + entry;
  }
};

}  // namespace

image_result read_coff_image(const COFFObjectFile& file) {
  coff_reader reader{.file = file, .out = {}, .is_image = file.getDOSHeader() != nullptr, .loaded = {}};
  set_processor(reader.out, file.getArch());
  reader.out.relocatable = !reader.is_image;
  reader.out.base = reader.is_image ? file.getImageBase() : 0;
  reader.out.portable_executable = reader.is_image;
  if (const auto* pe32 = file.getPE32Header()) reader.out.size = pe32->SizeOfImage;
  if (const auto* pe64 = file.getPE32PlusHeader()) reader.out.size = pe64->SizeOfImage;
  reader.read_sections();
  if (auto failed = read_coff_relocations(file, reader.loaded, reader.out)) {
    reader.out.warnings.add(std::move(failed->error));
  }
  reader.read_symbols();
  if (reader.is_image) {
    reader.read_exports();
    std::uint64_t import_budget = 2 * std::uint64_t{file.getData().size()} + IMPORT_ALLOWANCE;
    reader.read_imports(import_budget);
    reader.read_delay_imports(import_budget);
    reader.read_entry();
    read_coff_frame_tables(file, reader.out);
    read_pe_exception_table(file, reader.out);
  }
  drop_overlapping_sections(reader.out);
  return {.read = std::move(reader.out), .error = {}};
}

}  // namespace kernel::binary
