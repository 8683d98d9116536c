// PE and COFF files through LLVM's COFFObjectFile.
#include <limits>

#include <llvm/BinaryFormat/COFF.h>
#include <llvm/Support/Endian.h>
#include <llvm/Support/Error.h>

#include "kernel/binary/image_reader.h"

namespace kernel::binary {
namespace {

using llvm::object::COFFObjectFile;
using llvm::object::coff_section;

image_result refused(std::string what) { return {.read = std::nullopt, .error = std::move(what)}; }

// Takes over the llvm::Error: toString consumes it, which LLVM requires before an Error is
// destroyed.
image_result refused(std::string_view context, llvm::Error error) {
  return refused(std::string(context) + ": " + llvm::toString(std::move(error)));
}

// Any one of these bits keeps a section out of image::sections.
constexpr std::uint32_t UNMAPPED_SECTION = llvm::COFF::IMAGE_SCN_MEM_DISCARDABLE |
                                           llvm::COFF::IMAGE_SCN_LNK_REMOVE |
                                           llvm::COFF::IMAGE_SCN_LNK_INFO;
// Either bit is enough to make a section executable, which later decides whether an export is a
// function or data.
constexpr std::uint32_t CODE_SECTION = llvm::COFF::IMAGE_SCN_CNT_CODE |
                                       llvm::COFF::IMAGE_SCN_MEM_EXECUTE;

// Fills out in stages that build on each other: read_sections sets up loaded and out.sections,
// which the symbol, export and entry stages look into. A stage returns nullopt when reading may go
// on, and a filled image_result when the file is refused.
struct coff_reader {
  const COFFObjectFile& file;
  image out;
  // Chooses how a section's size is taken, and whether exports and an entry point are read at all.
  bool is_image = false;
  // image::sections index by COFF section number - 1
  std::vector<std::optional<std::size_t>> loaded;

  // Every section's file bytes are checked here, loaded or not: LLVM's
  // lookups by RVA trust them.
  std::optional<image_result> read_sections() {
    for (const llvm::object::SectionRef& section : file.sections()) {
      const coff_section* header = file.getCOFFSection(section);
      auto name = section.getName();
      if (!name) return refused("section " + std::to_string(section.getIndex() + 1) + " name", name.takeError());
      auto contents = section.getContents();
      if (!contents) return refused("section " + name->str(), contents.takeError());
      // Pushed before any section is skipped, so that positions keep matching COFF section
      // numbers. With the second of three sections skipped, loaded ends as {0, nullopt, 1}.
      loaded.push_back(std::nullopt);
      // An image's section may be larger in memory than in the file: with VirtualSize 0x1200 and
      // 0x1000 raw bytes, size is 0x1200 and the last 0x200 addresses have no file bytes. Code
      // that reads contents must therefore check against contents.size(), not size.
      const std::uint64_t size = !is_image              ? header->SizeOfRawData
                                 : header->VirtualSize ? header->VirtualSize
                                                       : header->SizeOfRawData;
      if ((header->Characteristics & UNMAPPED_SECTION) != 0 || size == 0) continue;
      const std::uint64_t address = section.getAddress();
      if (size > std::numeric_limits<std::uint64_t>::max() - address) {
        return refused("section " + name->str() + ": its size wraps around the address space");
      }
      loaded.back() = out.sections.size();
      out.sections.push_back({.name = name->str(),
                              .address = address,
                              .size = size,
                              .alignment = std::max<std::uint64_t>(section.getAlignment(), 1),
                              .contents = std::string_view(contents->data(), contents->size()),
                              .executable = (header->Characteristics & CODE_SECTION) != 0});
    }
    return std::nullopt;
  }

  std::optional<image_result> read_symbols() {
    for (const llvm::object::SymbolRef& symbol : file.symbols()) {
      const llvm::object::COFFSymbolRef coff = file.getCOFFSymbol(symbol);
      // LLVM counts every static symbol with an aux record as a section's;
      // a static function's aux record is its function record instead.
      const bool function_type = coff.getComplexType() == llvm::COFF::IMAGE_SYM_DTYPE_FUNCTION;
      // Section numbers start at 1; zero and the negative ones mark undefined, absolute and debug
      // symbols, which have no place in a section.
      if ((coff.isSectionDefinition() && !function_type) || coff.isFileRecord() || coff.getSectionNumber() <= 0) {
        continue;
      }
      const std::uint8_t storage = coff.getStorageClass();
      const bool external = storage == llvm::COFF::IMAGE_SYM_CLASS_EXTERNAL;
      const bool local = storage == llvm::COFF::IMAGE_SYM_CLASS_STATIC;
      const bool label = storage == llvm::COFF::IMAGE_SYM_CLASS_LABEL;
      if (!external && !local && !label) continue;
      auto name = symbol.getName();
      if (!name) return refused("symbol table", name.takeError());
      const auto number = static_cast<std::size_t>(coff.getSectionNumber());
      // The number comes from the file, so it is checked against loaded before it is used as an
      // index; a symbol of a section left out goes with it.
      if (name->empty() || number > loaded.size() || !loaded[number - 1]) continue;
      const std::size_t section = *loaded[number - 1];
      // An offset equal to the size is already past the section, so a symbol marking its end is
      // dropped.
      if (coff.getValue() >= out.sections[section].size) continue;
      const bool function = !label && function_type;
      const symbol_kind kind = function ? symbol_kind::function
                               : label  ? symbol_kind::label
                                        : symbol_kind::data;
      if (function) out.has_function_symbols = true;
      // Lower values sort first among symbols of one address. Together with the exports' 5 and 15
      // the order is: external function 0, static function 2, exported code 5, external data 10,
      // static data 12, exported data 15, label 22.
      const int by_kind = function ? 0 : label ? 20 : 10;
      out.symbols.push_back({.name = std::string_view(name->data(), name->size()),
                             .section = section,
                             .offset = coff.getValue(),
                             .size = 0,
                             .kind = kind,
                             .preference = by_kind + (external ? 0 : 2)});
    }
    return std::nullopt;
  }

  // The loaded section holding address, and the offset into it.
  [[nodiscard]] std::optional<std::pair<std::size_t, std::uint64_t>> locate(std::uint64_t address) const {
    for (std::size_t i = 0; i < out.sections.size(); ++i) {
      const image_section& section = out.sections[i];
      // One unsigned comparison tests both ends. For a section at 0x1000 of size 0x200, address
      // 0x11FF gives 0x1FF and matches, while 0xFF0 wraps to a huge value and does not.
      if (address - section.address < section.size) return std::pair{i, address - section.address};
    }
    return std::nullopt;
  }

  // The file's bytes of [rva, rva + size), when they all lie in one section.
  [[nodiscard]] std::optional<std::string_view> bytes_at(std::uint64_t rva, std::uint64_t size) const {
    // Section addresses include the image base, so an RVA needs it added before the lookup.
    const auto place = locate(out.base + rva);
    if (!place) return std::nullopt;
    const std::string_view contents = out.sections[place->first].contents;
    // Compared by subtraction, so that a huge size cannot overflow a sum. With 0x200 bytes of
    // contents and offset 0x1F0, a size of 0x20 exceeds the 0x10 left and gives nullopt.
    if (place->second > contents.size() || size > contents.size() - place->second) return std::nullopt;
    return contents.substr(place->second, size);
  }

  // The export table read through LLVM's record layouts, with every table
  // checked against the file first: LLVM's own iterator indexes the tables
  // unchecked and looks each name up by a linear search.
  std::optional<image_result> read_exports() {
    const llvm::object::data_directory* directory = file.getDataDirectory(llvm::COFF::EXPORT_TABLE);
    // An image without exports is no failure.
    if (directory == nullptr || directory->RelativeVirtualAddress == 0) return std::nullopt;
    using llvm::object::export_directory_table_entry;
    const auto table = bytes_at(directory->RelativeVirtualAddress, sizeof(export_directory_table_entry));
    if (!table) return refused("export table: outside the file");
    const auto* exports = reinterpret_cast<const export_directory_table_entry*>(table->data());
    // The count is widened before it is multiplied: 0x40000000 entries times 4 would be 0 in 32
    // bits.
    const auto addresses = bytes_at(exports->ExportAddressTableRVA,
                                    std::uint64_t{exports->AddressTableEntries} * 4);
    const auto names = bytes_at(exports->NamePointerRVA, std::uint64_t{exports->NumberOfNamePointers} * 4);
    const auto ordinals = bytes_at(exports->OrdinalTableRVA, std::uint64_t{exports->NumberOfNamePointers} * 2);
    if (!addresses || !names || !ordinals) return refused("export table: a table lies outside the file");

    const auto address_of = [&](std::size_t i) {
      return llvm::support::endian::read32le(addresses->data() + 4 * i);
    };
    // One slot per address entry, empty for exports known by ordinal alone. The address table was
    // found inside the file above, which bounds this allocation.
    std::vector<std::string_view> export_names(exports->AddressTableEntries);
    for (std::size_t i = 0; i < exports->NumberOfNamePointers; ++i) {
      // The value read is an index into the address table, without the ordinal base. Where several
      // names share an entry, the last one read stays.
      const std::uint16_t ordinal = llvm::support::endian::read16le(ordinals->data() + 2 * i);
      const auto name = c_string_at(llvm::support::endian::read32le(names->data() + 4 * i));
      if (ordinal < export_names.size() && name) export_names[ordinal] = *name;
    }
    const std::uint64_t forwarders_start = directory->RelativeVirtualAddress;
    for (std::size_t i = 0; i < export_names.size(); ++i) {
      const std::uint32_t rva = address_of(i);
      // An address inside the export directory is a forwarder's text, not code or data. With the
      // directory at 0x3000 and size 0x100, 0x3040 is skipped; an rva below 0x3000 wraps to a
      // large value and is kept.
      if (rva == 0 || rva - forwarders_start < directory->Size) continue;  // unused, or forwarded
      const auto place = locate(out.base + rva);
      if (!place) continue;
      // The export table does not say what an entry is, so its section decides.
      const bool code = out.sections[place->first].executable;
      out.symbols.push_back({.name = export_names[i],
                             .section = place->first,
                             .offset = place->second,
                             .size = 0,
                             .kind = code ? symbol_kind::function : symbol_kind::data,
                             .preference = code ? 5 : 15});
    }
    return std::nullopt;
  }

  [[nodiscard]] std::optional<std::string_view> c_string_at(std::uint32_t rva) const {
    const auto place = locate(out.base + rva);
    if (!place) return std::nullopt;
    // The offset may lie beyond the file's bytes, where substr would throw; clamped, it leaves an
    // empty rest, and the search for the terminator then gives nullopt.
    const std::string_view rest = out.sections[place->first].contents.substr(
        std::min<std::uint64_t>(place->second, out.sections[place->first].contents.size()));
    const std::size_t end = rest.find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    return rest.substr(0, end);
  }

  void read_entry() {
    std::uint32_t entry = 0;
    // At most one of the two headers exists, by the image's format; an entry point of 0 means
    // none, and out.entry stays unset.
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
  // Set before the stages run, since export and entry addresses are formed by adding it to an RVA.
  reader.out.base = reader.is_image ? file.getImageBase() : 0;
  if (auto failed = reader.read_sections()) return std::move(*failed);
  if (auto failed = reader.read_symbols()) return std::move(*failed);
  if (reader.is_image) {
    if (auto failed = reader.read_exports()) return std::move(*failed);
    reader.read_entry();
  }
  if (std::string overlap = overlap_error(reader.out); !overlap.empty()) return refused(overlap);
  // Section contents and symbol names are still views into the memory behind file, which must
  // outlive the image.
  return {.read = std::move(reader.out), .error = {}};
}

}  // namespace kernel::binary
