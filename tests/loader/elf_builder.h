// Small ELF files made in the tests: a few sections with given bytes and a
// symbol table, every header field at hand so that a test can break one.
#pragma once

#include <elf.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace test {

struct elf_section {
  std::string name;
  std::uint32_t type = SHT_PROGBITS;
  std::uint64_t flags = SHF_ALLOC;
  std::uint64_t address = 0;
  std::string bytes;                    // for SHT_NOBITS only its size counts
  std::uint64_t nobits_size = 0;
  std::optional<std::uint64_t> offset;  // overrides where the header says the bytes are
  std::optional<std::uint64_t> size;    // overrides the header's size
  std::optional<std::uint32_t> name_offset;  // overrides where the header says its name is
  // Relocation tables: the section they apply to (an index as in
  // elf_symbol::section), the size of an entry, and whether they refer to
  // the symbol table.
  std::uint32_t info = 0;
  std::uint64_t entry_size = 0;
  bool links_symbols = false;
};

struct elf_symbol {
  std::string name;
  std::uint64_t value = 0;
  std::uint64_t size = 0;
  unsigned char type = STT_FUNC;
  unsigned char binding = STB_GLOBAL;
  std::uint16_t section = 1;  // index: 1 is the first of elf_file::sections
};

struct elf_file {
  bool wide = false;  // ELF64
  std::uint16_t machine = EM_386;
  std::uint16_t type = ET_EXEC;
  std::uint64_t entry = 0;
  std::vector<elf_section> sections;  // .symtab (or .dynsym), its strings and .shstrtab follow them
  std::vector<elf_symbol> symbols;
  bool dynamic_symbols = false;  // in .dynsym and .dynstr, as a stripped file keeps them
  // The versions the file defines, numbered from 2 (1 is the file's own),
  // and each symbol's version number, with VERSYM_HIDDEN (0x8000) for a
  // version that is not the symbol's default: with them .gnu.version and
  // .gnu.version_d follow the string table.
  std::vector<std::string> versions;
  std::vector<std::uint16_t> symbol_versions;
  std::optional<std::uint64_t> symtab_offset;  // overrides the symbol table's offset

  [[nodiscard]] std::string bytes() const;
};

// A function's code as a call frame table describes it.
struct frame_entry {
  std::uint64_t start = 0;
  std::uint64_t size = 0;
};

// An .eh_frame section's bytes, for the section at `address`: one CIE and
// an FDE per entry with 4-byte pc-relative pointers, then the terminator.
// A signal frame's CIE has an "S" in its augmentation.
std::string eh_frame_bytes(std::uint64_t address, const std::vector<frame_entry>& entries,
                           bool signal_frame = false);
// The same, each FDE with its own call frame instructions, in the order of
// the entries (those past the end have none).
std::string eh_frame_bytes(std::uint64_t address, const std::vector<frame_entry>& entries,
                           const std::vector<std::string>& instructions);
// A .debug_frame section's bytes: one CIE and an FDE per entry with
// absolute addresses of address_size bytes.
std::string debug_frame_bytes(const std::vector<frame_entry>& entries, unsigned address_size);

elf_section code_section(std::string name, std::uint64_t address, std::string bytes);
elf_section data_section(std::string name, std::uint64_t address, std::string bytes);
// A relocation section's bytes (RELA entries in ELF64, REL in ELF32, where
// the addend is left out) and the section itself, its entries referring to
// the file's symbols by their index in elf_file::symbols plus one (0 is the
// null symbol); `applies_to` is the section they apply to, 0 for none.
struct elf_relocation {
  std::uint64_t offset = 0;
  std::uint32_t type = 0;
  std::uint32_t symbol = 0;
  std::int64_t addend = 0;
};
elf_section relocation_section(std::string name, bool wide, const std::vector<elf_relocation>& entries,
                               std::uint32_t applies_to = 0);

elf_symbol function_symbol(std::string name, std::uint64_t value, std::uint64_t size, std::uint16_t section = 1);

// 32-bit x86 code at 0x401000 in .text, with a function symbol over it.
elf_file x86_code(std::string code, std::string function_name = "f");

// A file's bytes written to a fresh temporary path, removed at the end of
// the scope.
class scoped_file {
 public:
  explicit scoped_file(const std::string& bytes, const std::string& suffix = ".bin");
  ~scoped_file();
  scoped_file(const scoped_file&) = delete;
  scoped_file& operator=(const scoped_file&) = delete;

  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace test
