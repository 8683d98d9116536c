/*
 * Turns a description of an ELF file into the bytes of one, and builds call frame tables and
 * temporary files to go with it. The small functions near the end fill elf_section, elf_symbol and
 * elf_file values; elf_file::bytes then picks the 32-bit or 64-bit structs, and build lays
 * everything out in a single string whose size at each step is the next file offset. The frame
 * table functions stand apart from this: they return plain section contents, which a caller can
 * put into a data_section. A scoped_file puts finished bytes on disk for code that needs a path.
 */
#include "tests/loader/elf_builder.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace test {
namespace {

// The structs of the two classes differ in field widths and, for symbols, in field order, so
// fields are set by name and values cast to the field's own type. In ELF32 an address, offset or
// size keeps only its low 32 bits.
template <class Ehdr, class Shdr, class Sym>
struct elf_layout {
  static void append(std::string& out, const void* data, std::size_t size) {
    out.append(static_cast<const char*>(data), size);
  }

  // Pads to a multiple counted from the start of the string, which in build is the start of the
  // file. The alignment is a divisor and must not be zero.
  static void align(std::string& out, std::size_t alignment) {
    while (out.size() % alignment != 0) out += '\0';
  }

  // The result is where the name begins, taken before it is appended. Both string tables start
  // with one NUL, so offset 0 stays the empty name: after "f" at 1, the next name is at 3.
  static std::uint32_t add_name(std::string& table, const std::string& name) {
    const auto at = static_cast<std::uint32_t>(table.size());
    table += name;
    table += '\0';
    return at;
  }

  // .gnu.version: a version number for each symbol, the null one's first.
  static std::string version_indices(const elf_file& file) {
    std::string out(2, '\0');
    for (std::size_t i = 0; i < file.symbols.size(); ++i) {
      // Symbols past the end of symbol_versions get 1, the file's own version.
      const std::uint16_t number = i < file.symbol_versions.size() ? file.symbol_versions[i] : 1;
      append(out, &number, sizeof number);
    }
    return out;
  }

  // .gnu.version_d: the file's own version (number 1), then each of
  // elf_file::versions, each with one name.
  // `names` are where each name is in the string table.
  static std::string version_definitions(const std::vector<std::uint32_t>& names) {
    std::string out;
    const std::size_t count = names.size();
    for (std::size_t i = 0; i < count; ++i) {
      Elf64_Verdef definition{};  // the same layout in both classes
      definition.vd_version = VER_DEF_CURRENT;
      definition.vd_flags = i == 0 ? VER_FLG_BASE : 0;
      definition.vd_ndx = static_cast<std::uint16_t>(i + 1);
      definition.vd_cnt = 1;
      definition.vd_aux = sizeof definition;
      // The step counts from the start of this definition: 20 bytes for it and 8 for its name
      // record make 28. A step of 0 ends the chain.
      definition.vd_next = i + 1 < count ? sizeof definition + sizeof(Elf64_Verdaux) : 0;
      Elf64_Verdaux name{};
      name.vda_name = names[i];
      append(out, &definition, sizeof definition);
      append(out, &name, sizeof name);
    }
    return out;
  }

  static std::string build(const elf_file& file) {
    std::string strtab(1, '\0');
    std::string shstrtab(1, '\0');
    std::string symtab(sizeof(Sym), '\0');  // the null symbol
    for (const elf_symbol& s : file.symbols) {
      Sym sym{};
      sym.st_name = add_name(strtab, s.name);
      sym.st_value = static_cast<decltype(sym.st_value)>(s.value);
      sym.st_size = static_cast<decltype(sym.st_size)>(s.size);
      // Binding in the high four bits, type in the low four: a global function is 0x12.
      sym.st_info = static_cast<unsigned char>((s.binding << 4) | s.type);
      sym.st_shndx = s.section;
      append(symtab, &sym, sizeof sym);
    }

    // Room for the ELF header, which is filled in last, once the place and number of the section
    // headers are known.
    std::string out(sizeof(Ehdr), '\0');
    std::vector<Shdr> headers(1);  // the null section
    for (const elf_section& section : file.sections) {
      Shdr header{};
      header.sh_name = add_name(shstrtab, section.name);
      if (section.name_offset) header.sh_name = *section.name_offset;
      header.sh_type = section.type;
      header.sh_flags = static_cast<decltype(header.sh_flags)>(section.flags);
      header.sh_addr = static_cast<decltype(header.sh_addr)>(section.address);
      header.sh_addralign = 1;
      align(out, 16);
      header.sh_offset = static_cast<decltype(header.sh_offset)>(out.size());
      if (section.type == SHT_NOBITS) {
        header.sh_size = static_cast<decltype(header.sh_size)>(section.nobits_size);
      } else {
        header.sh_size = static_cast<decltype(header.sh_size)>(section.bytes.size());
        out += section.bytes;
      }
      // The bytes are already in place, so the overrides change what the header claims and leave
      // the offsets of later sections alone.
      if (section.offset) header.sh_offset = static_cast<decltype(header.sh_offset)>(*section.offset);
      if (section.size) header.sh_size = static_cast<decltype(header.sh_size)>(*section.size);
      header.sh_info = section.info;
      header.sh_entsize = static_cast<decltype(header.sh_entsize)>(section.entry_size);
      // The symbol table comes right after the caller's sections, and the null section has index
      // 0: with two sections it is number 3, the same value symtab_index gets below.
      if (section.links_symbols) header.sh_link = static_cast<std::uint32_t>(file.sections.size() + 1);
      headers.push_back(header);
    }
    const auto symtab_index = static_cast<std::uint32_t>(headers.size());
    // Names must be added before strtab is copied into the file; a later one would get an offset
    // past the end of the written table.
    std::vector<std::uint32_t> version_names;  // in strtab, which is written next: the file's own first
    if (!file.versions.empty()) version_names.push_back(add_name(strtab, "fixture.so"));
    for (const std::string& version : file.versions) version_names.push_back(add_name(strtab, version));
    const std::uint32_t symtab_name = add_name(shstrtab, file.dynamic_symbols ? ".dynsym" : ".symtab");
    const std::uint32_t strtab_name = add_name(shstrtab, file.dynamic_symbols ? ".dynstr" : ".strtab");
    const std::uint32_t shstrtab_name = add_name(shstrtab, ".shstrtab");
    // Appends the bytes at once and returns their header, which still has to be pushed. The order
    // of the pushes decides the section indices that the sh_link fields rely on.
    const auto table = [&](std::uint32_t name, std::uint32_t type, const std::string& bytes) {
      Shdr header{};
      header.sh_name = name;
      header.sh_type = type;
      header.sh_addralign = 1;
      align(out, 8);
      header.sh_offset = static_cast<decltype(header.sh_offset)>(out.size());
      header.sh_size = static_cast<decltype(header.sh_size)>(bytes.size());
      out += bytes;
      return header;
    };
    Shdr symtab_header = table(symtab_name, file.dynamic_symbols ? SHT_DYNSYM : SHT_SYMTAB, symtab);
    symtab_header.sh_link = symtab_index + 1;
    // Index of the first symbol that is not local; only the null symbol is counted as local.
    symtab_header.sh_info = 1;
    symtab_header.sh_entsize = sizeof(Sym);
    if (file.symtab_offset) symtab_header.sh_offset = static_cast<decltype(symtab_header.sh_offset)>(*file.symtab_offset);
    headers.push_back(symtab_header);
    headers.push_back(table(strtab_name, SHT_STRTAB, strtab));
    if (!file.versions.empty()) {
      Shdr versym = table(add_name(shstrtab, ".gnu.version"), SHT_GNU_versym, version_indices(file));
      versym.sh_link = symtab_index;
      versym.sh_entsize = 2;
      headers.push_back(versym);
      Shdr verdef = table(add_name(shstrtab, ".gnu.version_d"), SHT_GNU_verdef, version_definitions(version_names));
      verdef.sh_link = symtab_index + 1;
      verdef.sh_info = static_cast<std::uint32_t>(file.versions.size() + 1);
      headers.push_back(verdef);
    }
    // Written after the version sections have added their names, and pushed last so that
    // e_shstrndx can be the last index.
    headers.push_back(table(shstrtab_name, SHT_STRTAB, shstrtab));

    align(out, 8);
    const std::size_t section_headers = out.size();
    for (const Shdr& header : headers) append(out, &header, sizeof header);

    Ehdr ehdr{};
    std::memcpy(ehdr.e_ident, ELFMAG, SELFMAG);
    ehdr.e_ident[EI_CLASS] = sizeof(Ehdr) == sizeof(Elf64_Ehdr) ? ELFCLASS64 : ELFCLASS32;
    // The structs are copied as they lie in memory, so this mark relies on a little-endian host.
    ehdr.e_ident[EI_DATA] = ELFDATA2LSB;
    ehdr.e_ident[EI_VERSION] = EV_CURRENT;
    ehdr.e_type = file.type;
    ehdr.e_machine = file.machine;
    ehdr.e_version = EV_CURRENT;
    ehdr.e_entry = static_cast<decltype(ehdr.e_entry)>(file.entry);
    ehdr.e_shoff = static_cast<decltype(ehdr.e_shoff)>(section_headers);
    ehdr.e_ehsize = sizeof(Ehdr);
    ehdr.e_shentsize = sizeof(Shdr);
    ehdr.e_shnum = static_cast<std::uint16_t>(headers.size());
    ehdr.e_shstrndx = static_cast<std::uint16_t>(headers.size() - 1);
    std::memcpy(out.data(), &ehdr, sizeof ehdr);
    return out;
  }
};

// Low byte first, dropping what does not fit: 0x1234 with size 4 gives 34 12 00 00. The size may
// be at most 8, since the shift must stay below 64.
void append_little(std::string& out, std::uint64_t value, unsigned size) {
  for (unsigned i = 0; i < size; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A length-prefixed record of a frame table, padded with DW_CFA_nop to a
// multiple of four bytes.
void append_record(std::string& out, std::string body) {
  while ((body.size() + 4) % 4 != 0) body += '\0';
  // The length leaves out its own four bytes: a 17-byte body is padded to 20, the field says 20
  // and the record takes 24.
  append_little(out, body.size(), 4);
  out += body;
}

// Code alignment 1, data alignment -4, return address in column 8, and the
// frame at esp+4.
constexpr char CIE_RULES[] = "\x01\x7c\x08";
// Neither constant may contain a zero byte: they are appended as C strings, which would end there.
constexpr char DEF_CFA_ESP_4[] = "\x0c\x04\x04";

// Field positions are offsets in the growing string, so the CIE has to be the first record, at 0.
// Entries without instructions of their own keep the CIE's rules throughout.
std::string eh_frame_of(std::uint64_t address, const std::vector<frame_entry>& entries, bool signal_frame,
                        const std::vector<std::string>& instructions) {
  std::string out;
  std::string cie;
  append_little(cie, 0, 4);  // CIE id
  cie += '\x01';             // version
  cie += signal_frame ? std::string("zRS", 4) : std::string("zR", 3);  // augmentation, with its NUL
  cie += CIE_RULES;
  cie += "\x01\x1b";                           // augmentation data: FDE pointers pc-relative, 4 bytes
  cie += DEF_CFA_ESP_4;
  append_record(out, cie);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const frame_entry& entry = entries[i];
    std::string fde;
    const std::uint64_t field = out.size() + 4;  // where the CIE pointer lies
    append_little(fde, field, 4);               // back to the CIE at 0
    // Relative to this pointer's own place, four bytes after the CIE pointer. With the section at
    // 0x1000 and a 20-byte CIE record, field is 24 and the pointer is at 0x101c, so code at 0x2000
    // gives 0xfe4. For code below the section the subtraction wraps, and the low four bytes are
    // the negative distance.
    append_little(fde, entry.start - (address + field + 4), 4);
    append_little(fde, entry.size, 4);
    fde += '\0';  // no augmentation data
    if (i < instructions.size()) fde += instructions[i];
    append_record(out, fde);
  }
  append_little(out, 0, 4);  // the terminator
  return out;
}

}  // namespace

std::string eh_frame_bytes(std::uint64_t address, const std::vector<frame_entry>& entries, bool signal_frame) {
  return eh_frame_of(address, entries, signal_frame, {});
}

std::string eh_frame_bytes(std::uint64_t address, const std::vector<frame_entry>& entries,
                           const std::vector<std::string>& instructions) {
  return eh_frame_of(address, entries, false, instructions);
}

// Unlike in .eh_frame, an id of all ones marks the CIE, an FDE names its CIE by offset from the
// section's start, and no terminator follows.
std::string debug_frame_bytes(const std::vector<frame_entry>& entries, unsigned address_size) {
  std::string out;
  std::string cie;
  append_little(cie, 0xFFFFFFFF, 4);  // CIE id
  cie += '\x01';                       // version
  cie += '\0';                         // no augmentation
  cie += CIE_RULES;
  cie += DEF_CFA_ESP_4;
  append_record(out, cie);
  for (const frame_entry& entry : entries) {
    std::string fde;
    append_little(fde, 0, 4);  // the CIE's offset
    append_little(fde, entry.start, address_size);
    append_little(fde, entry.size, address_size);
    append_record(out, fde);
  }
  return out;
}

std::string elf_file::bytes() const {
  return wide ? elf_layout<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>::build(*this)
              : elf_layout<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>::build(*this);
}

elf_section code_section(std::string name, std::uint64_t address, std::string bytes) {
  elf_section section = data_section(std::move(name), address, std::move(bytes));
  section.flags |= SHF_EXECINSTR;
  return section;
}

elf_section data_section(std::string name, std::uint64_t address, std::string bytes) {
  elf_section section;
  section.name = std::move(name);
  section.address = address;
  section.bytes = std::move(bytes);
  return section;
}

// The index of the symbol table depends on how many sections the file ends up with, so
// links_symbols leaves sh_link for build to fill in. `wide` must agree with the file's own, as it
// decides the entry format.
elf_section relocation_section(std::string name, bool wide, const std::vector<elf_relocation>& entries,
                               std::uint32_t applies_to) {
  elf_section section;
  section.name = std::move(name);
  section.type = wide ? SHT_RELA : SHT_REL;
  section.flags = 0;
  section.info = applies_to;
  section.links_symbols = true;
  section.entry_size = wide ? sizeof(Elf64_Rela) : sizeof(Elf32_Rel);
  for (const elf_relocation& entry : entries) {
    if (wide) {
      const Elf64_Rela rela{
          .r_offset = entry.offset, .r_info = ELF64_R_INFO(entry.symbol, entry.type), .r_addend = entry.addend};
      section.bytes.append(reinterpret_cast<const char*>(&rela), sizeof rela);
    } else {
      // ELF32 packs the symbol above an 8-bit type: symbol 1 with type 2 is 0x102.
      const Elf32_Rel rel{.r_offset = static_cast<Elf32_Addr>(entry.offset),
                          .r_info = ELF32_R_INFO(entry.symbol, entry.type)};
      section.bytes.append(reinterpret_cast<const char*>(&rel), sizeof rel);
    }
  }
  return section;
}

elf_symbol function_symbol(std::string name, std::uint64_t value, std::uint64_t size, std::uint16_t section) {
  elf_symbol symbol;
  symbol.name = std::move(name);
  symbol.value = value;
  symbol.size = size;
  symbol.section = section;
  return symbol;
}

elf_file x86_code(std::string code, std::string function_name) {
  elf_file file;
  file.entry = 0x401000;
  // Taken before the code is moved into the section, after which its size could no longer be
  // relied on.
  const auto size = code.size();
  file.sections.push_back(code_section(".text", 0x401000, std::move(code)));
  file.symbols.push_back(function_symbol(std::move(function_name), 0x401000, size));
  return file;
}

// mkstemps replaces the six X's in place, so pattern holds the real path afterwards; it needs the
// suffix length to find them. If no file can be created, path() stays empty.
scoped_file::scoped_file(const std::string& bytes, const std::string& suffix) {
  std::string pattern = (std::filesystem::temp_directory_path() / ("qtrell-binary-XXXXXX" + suffix)).string();
  const int descriptor = mkstemps(pattern.data(), static_cast<int>(suffix.size()));
  if (descriptor < 0) return;
  // Set before writing, so that the destructor removes the file even if the write stops early.
  path_ = pattern;
  std::size_t written = 0;
  // One write may take fewer bytes than asked for, so it goes on from where the last one stopped.
  while (written < bytes.size()) {
    const ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
    if (count <= 0) break;
    written += static_cast<std::size_t>(count);
  }
  ::close(descriptor);
}

scoped_file::~scoped_file() {
  if (!path_.empty()) std::remove(path_.c_str());
}

}  // namespace test
