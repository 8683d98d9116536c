// Truncated, malformed and hostile files: refused with one line that names
// the file and the problem, exit status 2, nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "kernel/binary/binary_loader.h"
#include "tests/binary/code_fixture.h"
#include "tests/binary/elf_builder.h"
#include "tests/binary/pe_file.h"
#include "tests/binary/sample_files.h"
#include "tests/cli/run_qtrell.h"
#include "tests/support/test_host.h"

namespace {

using test::hex_bytes;

// Little-endian, taken from the highest byte down: 78 56 34 12 gives 0x12345678. at() throws when
// the four bytes do not all lie in the string.
std::uint32_t read32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i > 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i - 1));
  return value;
}

// Overwrites four bytes in place, lowest first; the string never grows, and at() throws past its
// end.
void write32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Where the PE sample's headers keep the fields the cases break.
std::size_t pe_header(const std::string& pe) { return read32(pe, 0x3c) + 4; }
// The section table follows the 20-byte file header and the optional header, whose size is a
// 16-bit field at offset 16. A size of 0xE0 puts the table 244 bytes after the file header's
// start.
std::size_t pe_first_section(const std::string& pe) {
  const std::size_t header = pe_header(pe);
  // Two bytes by hand, because read32 would take in the field that follows. The casts to unsigned
  // char keep a byte such as 0xE0 from being sign-extended.
  const std::size_t optional_size = static_cast<unsigned char>(pe.at(header + 16)) |
                                    static_cast<std::size_t>(static_cast<unsigned char>(pe.at(header + 17))) << 8;
  return header + 20 + optional_size;
}

std::string sample_pe_with(const std::function<void(std::string&)>& change) {
  std::string pe = test::read_file(test::sample_pe);
  change(pe);
  return pe;
}

// The import fixture with one of its import directories moved; its .data
// section zero-filled from zero_filled_rva on, where LLVM finds the next
// section's bytes in the file.
constexpr std::uint32_t data_section_rva = 0x3000;
constexpr std::uint32_t zero_filled_rva = data_section_rva + 0x200;
// directory is an index into the optional header's data directories. Its RVA alone is changed; the
// size stored beside it stays.
std::string imports_pe_with(std::size_t directory, std::uint32_t rva) {
  test::pe_file pe = test::read_pe(test::imports32_pe);
  // With 0x1000 bytes in memory, .data covers 0x3000 to 0x3fff, so an import table at 0x3200 lies
  // inside a section and still has no bytes of its own in the file.
  pe.set_memory_size(data_section_rva, 0x1000);
  pe.set_directory_rva(directory, rva);
  return pe.bytes;
}

// push ebp; mov ebp, esp; pop ebp; ret: a valid function, so that a case fails by the one thing it
// changes.
test::elf_file small_elf() { return test::code_image(hex_bytes("55 89 e5 5d c3")); }

// The change is made to the builder's fields, before bytes() turns them into a file.
std::string elf_with(const std::function<void(test::elf_file&)>& change) {
  test::elf_file file = small_elf();
  change(file);
  return file.bytes();
}

struct malformed_case {
  const char* name;
  // A function rather than a string, so the file is built when a test calls it and not while this
  // table is initialised.
  std::function<std::string()> bytes;
  const char* problem;  // a part of the error line
};

void PrintTo(const malformed_case& c, std::ostream* out) { *out << c.name; }

// Each name becomes part of a test name, so it must be unique and hold just letters, digits and
// underscores. 52 bytes is the size of a 32-bit ELF header, so elf_header_only ends before any
// section header. In the PE cases, offset 20 of a section header is where its bytes start in the
// file, and offset 8 of the file header is where the symbol table starts.
const malformed_case cases[] = {
    {"elf_truncated", [] { return small_elf().bytes().substr(0, 200); }, "past the end of the file"},
    {"elf_header_only", [] { return small_elf().bytes().substr(0, 52); }, "section header"},
    {"elf_section_outside_the_file",
     [] { return elf_with([](test::elf_file& f) { f.sections[0].offset = 0x7ffff000; }); }, "section .text"},
    {"elf_section_longer_than_the_file",
     [] { return elf_with([](test::elf_file& f) { f.sections[0].size = 0x10000000; }); }, "section .text"},
    {"elf_symbol_table_outside_the_file",
     [] { return elf_with([](test::elf_file& f) { f.symtab_offset = 0x7ffff000; }); }, "symbol table"},
    {"elf_symbol_size_wraps",
     [] { return elf_with([](test::elf_file& f) { f.symbols[0].size = 0xfffff000; }); }, "wraps around"},
    {"elf_section_size_wraps",
     [] {
       // 0xffffff00 + 0x1000 is 0x100000f00, which 32 bits would cut to 0xf00, an end below the
       // start.
       return elf_with([](test::elf_file& f) {
         f.sections[2].address = 0xffffff00;
         f.sections[2].nobits_size = 0x1000;
       });
     },
     "wraps around"},
    {"elf_symbol_in_a_missing_section",
     [] { return elf_with([](test::elf_file& f) { f.symbols[0].section = 40; }); }, "does not exist"},
    {"elf_relocations_of_a_wrong_entry_size",
     [] {
       // Five bytes fit neither form of a 32-bit ELF relocation, 8 bytes without an addend and 12
       // with one. The size is set after push_back, on the section just added.
       return elf_with([](test::elf_file& f) {
         f.sections.push_back(test::relocation_section(".rel.dyn", false, {{0x402010, R_386_GLOB_DAT, 1}}));
         f.sections.back().entry_size = 5;
       });
     },
     "relocation section .rel.dyn"},
    {"elf_relocation_of_a_missing_symbol",
     [] {
       return elf_with([](test::elf_file& f) {
         f.sections.push_back(test::relocation_section(".rel.plt", false, {{0x402010, R_386_JMP_SLOT, 40}}));
       });
     },
     "relocation section .rel.plt"},
    {"pe_truncated", [] { return test::read_file(test::sample_pe).substr(0, 1024); }, "not a readable PE file"},
    {"pe_section_outside_the_file",
     [] { return sample_pe_with([](std::string& pe) { write32(pe, pe_first_section(pe) + 20, 0x7ffffff0); }); },
     "section .text"},
    {"pe_symbol_table_outside_the_file",
     [] { return sample_pe_with([](std::string& pe) { write32(pe, pe_header(pe) + 8, 0x7ffffff0); }); },
     "name"},
    {"pe_import_table_outside_the_file",
     [] { return imports_pe_with(test::IMPORT_DIRECTORY, 0x7ffff000); }, "not a readable PE file"},
    {"pe_import_table_in_zero_filled_bytes",
     [] { return imports_pe_with(test::IMPORT_DIRECTORY, zero_filled_rva); }, "import table: outside the file"},
    {"pe_delay_import_table_in_zero_filled_bytes",
     [] { return imports_pe_with(test::DELAY_IMPORT_DIRECTORY, zero_filled_rva); },
     "delay import table: outside the file"},
    {"overlapping_sections",
     [] { return elf_with([](test::elf_file& f) { f.sections[1].address = 0x401002; }); }, "overlap"},
};

// The instantiated suite is called Files/Malformed, so the plain tests named Malformed below do
// not share a suite with this fixture.
class Malformed : public testing::TestWithParam<malformed_case> {};

TEST_P(Malformed, LoadingGivesOneLineNamingTheFile) {
  const kernel::binary::loaded_binary loaded = kernel::binary::load_binary_bytes(GetParam().bytes(), "bad.bin", {});
  // Stops here if the file loads, as the checks of the error line would then mean nothing.
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error.starts_with("bad.bin: ")) << loaded.error;
  EXPECT_EQ(loaded.error.find('\n'), std::string::npos) << loaded.error;
  EXPECT_NE(loaded.error.find(GetParam().problem), std::string::npos) << loaded.error;
}

// The same files through the program. The loader's line must come out after "qtrell: ", now with
// the real path and one line feed at its end.
TEST_P(Malformed, CommandsExitWithStatusTwoAndWriteNothing) {
  const test::scoped_file file(GetParam().bytes());
  const test::scoped_directory out;
  const std::vector<std::vector<std::string>> commands = {
      {"functions", file.path()},
      {"fingerprint", file.path()},
      {"export", file.path(), "--output", out.file("db.json")},
      {"graph", file.path(), "--output", out.file("graph.gdl")},
  };
  for (const auto& arguments : commands) {
    SCOPED_TRACE(arguments[0]);
    const test::command_result result = test::run_qtrell(arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with("qtrell: " + file.path() + ": ")) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
  // Looked at after all four commands, so a file left by any of them is found.
  EXPECT_FALSE(std::filesystem::exists(out.file("db.json")));
  EXPECT_FALSE(std::filesystem::exists(out.file("graph.gdl")));
}

INSTANTIATE_TEST_SUITE_P(Files, Malformed, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<malformed_case>& info) { return std::string(info.param.name); });

TEST(Malformed, NamesFromTheFileAreShownWithUnprintableBytesEscaped) {
  const std::string bytes = elf_with([](test::elf_file& f) {
    // Six bytes: 0x90, 0x8d, v, a line feed, 0x01 and t. v and t are no hexadecimal digits, so
    // they end the escapes before them.
    f.sections[0].name = std::string("\x90\x8dv\n\x01t", 6);
    // The name shows up in the error because this offset makes the section itself the problem.
    f.sections[0].offset = 0x7ffff000;
  });
  const kernel::binary::loaded_binary loaded = kernel::binary::load_binary_bytes(bytes, "bad.bin", {});
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error.find("section \\x90\\x8dv\\x0a\\x01t"), std::string::npos) << loaded.error;
  EXPECT_TRUE(std::all_of(loaded.error.begin(), loaded.error.end(), [](char c) {
    // Where char is signed, 0x90 is negative; the casts compare it as 144.
    return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f;
  })) << loaded.error;
}

TEST(Malformed, AFileThatCannotBeReadIsNamed) {
  const kernel::binary::loaded_binary loaded = kernel::binary::load_binary("/nonexistent/prog.exe", {});
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error.starts_with("/nonexistent/prog.exe: cannot open")) << loaded.error;
}

}  // namespace
