#include "tests/loader/damage_points.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace test {
namespace {

std::uint64_t read_le(const std::string& bytes, std::size_t at, std::size_t width) {
  if (at + width > bytes.size()) return 0;
  std::uint64_t value = 0;
  for (std::size_t i = width; i > 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i - 1]);
  return value;
}

struct field_place {
  const char* name;
  std::size_t offset;
  std::size_t width;
};

// Collects fields and cuts, leaving out those past the end of the file.
class collector {
 public:
  explicit collector(const std::string& bytes) : bytes_(bytes) {}

  void field(const std::string& name, std::size_t at, std::size_t width, damage_part part) {
    if (at + width <= bytes_.size()) points_.fields.push_back({name, at, width, part});
  }
  void fields(const std::string& prefix, std::size_t base, const std::vector<field_place>& places,
              damage_part part) {
    for (const field_place& place : places) field(prefix + place.name, base + place.offset, place.width, part);
  }
  void cut(std::uint64_t at) {
    if (at > 0 && at < bytes_.size()) cuts_.insert(static_cast<std::size_t>(at));
  }
  [[nodiscard]] std::uint64_t read(std::size_t at, std::size_t width) const { return read_le(bytes_, at, width); }
  [[nodiscard]] std::size_t size() const { return bytes_.size(); }

  damage_points finish() {
    for (const std::size_t at : {0x1u, 0x3u, 0x4u, 0x10u, 0x3cu, 0x40u, 0x80u, 0x100u, 0x200u}) cut(at);
    cut(size() / 3);
    cut(size() / 2);
    cut(size() - 1);
    points_.cuts.assign(cuts_.begin(), cuts_.end());
    return std::move(points_);
  }

 private:
  const std::string& bytes_;
  damage_points points_;
  std::set<std::size_t> cuts_;
};

// Up to `count` indices of `total`, spread over all of them.
std::vector<std::size_t> spread(std::size_t total, std::size_t count) {
  std::vector<std::size_t> chosen;
  if (total == 0 || count == 0) return chosen;
  const std::size_t step = std::max<std::size_t>(1, total / count);
  for (std::size_t i = 0; i < total && chosen.size() < count; i += step) chosen.push_back(i);
  return chosen;
}

damage_points elf_points(const std::string& bytes, std::size_t symbols_per_table) {
  collector c(bytes);
  const bool wide = bytes.size() > 4 && bytes[4] == 2;
  const std::size_t word = wide ? 8 : 4;
  // The header's fields after e_ident and e_type, as both classes place them.
  const std::size_t entry = 0x18;
  const std::size_t phoff = entry + word;
  const std::size_t shoff = phoff + word;
  const std::size_t sizes = shoff + word + 4 + 2;  // past e_flags and e_ehsize
  c.fields("", 0, {{"e_machine", 0x12, 2}, {"e_entry", entry, word}, {"e_phoff", phoff, word},
                   {"e_shoff", shoff, word}, {"e_phentsize", sizes, 2}, {"e_phnum", sizes + 2, 2},
                   {"e_shentsize", sizes + 4, 2}, {"e_shnum", sizes + 6, 2}, {"e_shstrndx", sizes + 8, 2}},
           damage_part::header);
  const std::uint64_t programs = c.read(phoff, word);
  const std::uint64_t program_size = c.read(sizes, 2);
  const std::uint64_t program_count = c.read(sizes + 2, 2);
  const std::uint64_t sections = c.read(shoff, word);
  const std::uint64_t section_size = c.read(sizes + 4, 2);
  const std::uint64_t section_count = c.read(sizes + 6, 2);
  c.cut(programs + program_size * program_count / 2);
  c.cut(sections);
  c.cut(sections + section_size * section_count / 2);
  c.cut(sections + section_size * section_count - 1);

  const std::vector<field_place> program_fields =
      wide ? std::vector<field_place>{{"p_type", 0, 4}, {"p_offset", 8, 8}, {"p_vaddr", 16, 8},
                                     {"p_filesz", 32, 8}, {"p_memsz", 40, 8}}
           : std::vector<field_place>{{"p_type", 0, 4}, {"p_offset", 4, 4}, {"p_vaddr", 8, 4},
                                     {"p_filesz", 16, 4}, {"p_memsz", 20, 4}};
  for (std::uint64_t i = 0; i < program_count && program_size != 0; ++i) {
    c.fields("program header " + std::to_string(i) + " ", programs + i * program_size, program_fields,
             damage_part::program_header);
  }

  const std::vector<field_place> section_fields =
      wide ? std::vector<field_place>{{"sh_name", 0, 4},    {"sh_type", 4, 4},  {"sh_flags", 8, 8},
                                     {"sh_addr", 16, 8},   {"sh_offset", 24, 8}, {"sh_size", 32, 8},
                                     {"sh_link", 40, 4},   {"sh_entsize", 56, 8}}
           : std::vector<field_place>{{"sh_name", 0, 4},    {"sh_type", 4, 4},  {"sh_flags", 8, 4},
                                     {"sh_addr", 12, 4},   {"sh_offset", 16, 4}, {"sh_size", 20, 4},
                                     {"sh_link", 24, 4},   {"sh_entsize", 36, 4}};
  const std::vector<field_place> symbol_fields =
      wide ? std::vector<field_place>{{"st_name", 0, 4}, {"st_info", 4, 1}, {"st_shndx", 6, 2},
                                     {"st_value", 8, 8}, {"st_size", 16, 8}}
           : std::vector<field_place>{{"st_name", 0, 4}, {"st_value", 4, 4}, {"st_size", 8, 4},
                                     {"st_info", 12, 1}, {"st_shndx", 14, 2}};
  const std::size_t symbol_size = wide ? 24 : 16;
  for (std::uint64_t i = 0; i < section_count && section_size != 0; ++i) {
    const std::uint64_t header = sections + i * section_size;
    if (header + section_size > c.size()) break;
    const std::string name = "section " + std::to_string(i) + " ";
    c.fields(name, header, section_fields, damage_part::section);
    const std::uint64_t type = c.read(header + 4, 4);
    const std::uint64_t offset = c.read(header + (wide ? 24 : 16), word);
    const std::uint64_t size = c.read(header + (wide ? 32 : 20), word);
    if (type == 2 || type == 11) {  // SHT_SYMTAB, SHT_DYNSYM
      c.cut(offset + size / 2);
      for (const std::size_t s : spread(size / symbol_size, symbols_per_table)) {
        c.fields(name + "symbol " + std::to_string(s) + " ", offset + s * symbol_size, symbol_fields,
                 damage_part::symbol);
      }
    } else if (type == 1 && size != 0) {  // SHT_PROGBITS: a cut inside code and data
      c.cut(offset + size / 2);
    }
  }
  return c.finish();
}

damage_points pe_points(const std::string& bytes, std::size_t symbols_per_table) {
  collector c(bytes);
  const std::size_t file_header = c.read(0x3c, 4) + 4;
  c.field("e_lfanew", 0x3c, 4, damage_part::header);
  c.fields("", file_header, {{"Machine", 0, 2}, {"NumberOfSections", 2, 2}, {"PointerToSymbolTable", 8, 4},
                             {"NumberOfSymbols", 12, 4}, {"SizeOfOptionalHeader", 16, 2}},
           damage_part::header);
  const std::size_t optional = file_header + 20;
  const bool wide = c.read(optional, 2) == 0x20b;
  c.fields("", optional, {{"AddressOfEntryPoint", 16, 4}, {"SizeOfImage", 56, 4}, {"SizeOfHeaders", 60, 4},
                          {"NumberOfRvaAndSizes", wide ? 108u : 92u, 4}},
           damage_part::header);
  c.field("ImageBase", optional + (wide ? 24 : 28), wide ? 8 : 4, damage_part::header);
  const std::size_t directories = optional + (wide ? 112 : 96);
  const char* const directory_names[] = {"export", "import", "resource", "exception", "certificate",
                                         "base relocation", "debug"};
  for (std::size_t i = 0; i < std::size(directory_names); ++i) {
    const std::string name = std::string(directory_names[i]) + " directory ";
    c.fields(name, directories + 8 * i, {{"RVA", 0, 4}, {"size", 4, 4}}, damage_part::directory);
  }
  c.field("delay import directory RVA", directories + 8 * 13, 4, damage_part::directory);

  const std::size_t count = c.read(file_header + 2, 2);
  const std::size_t table = optional + c.read(file_header + 16, 2);
  c.cut(table + 20);
  c.cut(table + 40 * count - 1);
  struct section_place {
    std::uint64_t rva, memory_size, raw_offset, raw_size;
  };
  std::vector<section_place> places;
  for (std::size_t i = 0; i < count && table + 40 * (i + 1) <= c.size(); ++i) {
    const std::size_t header = table + 40 * i;
    c.fields("section " + std::to_string(i) + " ", header,
             {{"VirtualSize", 8, 4}, {"VirtualAddress", 12, 4}, {"SizeOfRawData", 16, 4},
              {"PointerToRawData", 20, 4}, {"Characteristics", 36, 4}},
             damage_part::section);
    places.push_back({c.read(header + 12, 4), c.read(header + 8, 4), c.read(header + 20, 4), c.read(header + 16, 4)});
    c.cut(places.back().raw_offset + places.back().raw_size / 2);
  }
  const auto file_offset = [&](std::uint64_t rva) -> std::uint64_t {
    for (const section_place& s : places) {
      if (rva >= s.rva && rva < s.rva + std::max(s.memory_size, s.raw_size)) return s.raw_offset + rva - s.rva;
    }
    return 0;
  };
  for (std::size_t i = 0; i < 2; ++i) {  // the export and import tables' own fields
    const std::uint64_t at = file_offset(c.read(directories + 8 * i, 4));
    if (at == 0) continue;
    c.cut(at + 8);
    if (i == 0) {
      c.fields("export ", at, {{"Name", 12, 4}, {"NumberOfFunctions", 20, 4}, {"NumberOfNames", 24, 4},
                               {"AddressOfFunctions", 28, 4}, {"AddressOfNames", 32, 4},
                               {"AddressOfNameOrdinals", 36, 4}},
               damage_part::directory);
    } else {
      c.fields("first import ", at, {{"OriginalFirstThunk", 0, 4}, {"Name", 12, 4}, {"FirstThunk", 16, 4}},
               damage_part::directory);
    }
  }
  const std::uint64_t symbols = c.read(file_header + 8, 4);
  const std::uint64_t symbol_count = c.read(file_header + 12, 4);
  if (symbols != 0 && symbol_count != 0) {
    c.cut(symbols + 9);
    c.cut(symbols + 18 * symbol_count / 2);
    c.cut(symbols + 18 * symbol_count + 2);
    for (const std::size_t s : spread(symbol_count, symbols_per_table)) {
      c.fields("symbol " + std::to_string(s) + " ", symbols + 18 * s,
               {{"Name", 0, 8}, {"Value", 8, 4}, {"SectionNumber", 12, 2}, {"StorageClass", 16, 1},
                {"NumberOfAuxSymbols", 17, 1}},
               damage_part::symbol);
    }
    c.field("string table size", symbols + 18 * symbol_count, 4, damage_part::symbol);
  }
  return c.finish();
}

}  // namespace

damage_points find_damage_points(const std::string& bytes, std::size_t symbols_per_table) {
  if (bytes.starts_with("\x7f" "ELF") && bytes.size() > 5 && bytes[5] == 1) return elf_points(bytes, symbols_per_table);
  if (bytes.starts_with("MZ") && bytes.size() >= 0x40) return pe_points(bytes, symbols_per_table);
  throw std::invalid_argument("damage points: neither a little-endian ELF nor a PE file");
}

std::vector<std::uint64_t> hostile_values(std::size_t width, std::size_t file_size) {
  const std::uint64_t top = width >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * width)) - 1;
  const std::uint64_t size = file_size;
  std::set<std::uint64_t> values;
  for (const std::uint64_t v : {std::uint64_t{0}, std::uint64_t{1}, top, top - 1, top >> 1, (top >> 1) + 1, size,
                                size + 1, size - 1, top - size, std::uint64_t{0xFFFFF000}, std::uint64_t{0x10},
                                std::uint64_t{0x7F}}) {
    values.insert(v & top);
  }
  return {values.begin(), values.end()};
}

std::string with_field(std::string bytes, const damage_field& field, std::uint64_t value) {
  for (std::size_t i = 0; i < field.width; ++i) {
    bytes.at(field.offset + i) = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
  return bytes;
}

}  // namespace test
