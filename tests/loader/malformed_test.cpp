// Truncated, malformed and hostile files: one whose headers cannot be read
// is refused with one line that names the file and the problem, exit status
// 2, nothing written; one with a damaged table or section is loaded without
// it, with a warning for each problem.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "loader/binary_loader.h"
#include "tests/loader/code_fixture.h"
#include "tests/loader/elf_builder.h"
#include "tests/loader/pe_file.h"
#include "tests/loader/sample_files.h"
#include "tests/cli/run_qtrell.h"
#include "tests/support/test_host.h"
#include "tests/support/case_name.h"

namespace {

using test::hex_bytes;

std::uint32_t read32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i > 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i - 1));
  return value;
}

void write32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Where the PE sample's headers keep the fields the cases break.
std::size_t pe_header(const std::string& pe) { return read32(pe, 0x3c) + 4; }
std::size_t pe_first_section(const std::string& pe) {
  const std::size_t header = pe_header(pe);
  const std::size_t optional_size = static_cast<unsigned char>(pe.at(header + 16)) |
                                    static_cast<std::size_t>(static_cast<unsigned char>(pe.at(header + 17))) << 8;
  return header + 20 + optional_size;
}

// The sample PE changed, or nothing in a build without the sample PE: the
// cases made from it then skip.
std::string sample_pe_with(const std::function<void(std::string&)>& change) {
  if (!test::have_sample_pe) return {};
  std::string pe = test::read_file(test::sample_pe);
  change(pe);
  return pe;
}

// The import fixture with one of its import directories moved; its .data
// section zero-filled from zero_filled_rva on, where LLVM finds the next
// section's bytes in the file.
constexpr std::uint32_t data_section_rva = 0x3000;
constexpr std::uint32_t zero_filled_rva = data_section_rva + 0x200;
std::string imports_pe_with(std::size_t directory, std::uint32_t rva) {
  test::pe_file pe = test::read_pe(test::imports32_pe);
  pe.set_memory_size(data_section_rva, 0x1000);
  pe.set_directory_rva(directory, rva);
  return pe.bytes;
}

test::elf_file small_elf() { return test::code_image(hex_bytes("55 89 e5 5d c3")); }

std::string elf_with(const std::function<void(test::elf_file&)>& change) {
  test::elf_file file = small_elf();
  change(file);
  return file.bytes();
}

struct malformed_case {
  const char* name;
  std::function<std::string()> bytes;
  const char* problem;  // a part of the error or warning line
};

void PrintTo(const malformed_case& c, std::ostream* out) { *out << c.name; }

// Files whose headers cannot be read: nothing of them is loaded.
const malformed_case refused_cases[] = {
    {"elf_truncated", [] { return small_elf().bytes().substr(0, 200); }, "past the end of the file"},
    {"elf_header_only", [] { return small_elf().bytes().substr(0, 52); }, "section header"},
    {"pe_truncated", [] { return sample_pe_with([](std::string& pe) { pe.resize(1024); }); }, "not a readable PE file"},
};

// Files with a damaged table or section: loaded without it.
const malformed_case damaged_cases[] = {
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
       return elf_with([](test::elf_file& f) {
         f.sections[2].address = 0xffffff00;
         f.sections[2].nobits_size = 0x1000;
       });
     },
     "wraps around"},
    {"elf_unnamed_section_size_wraps",
     [] {
       return elf_with([](test::elf_file& f) {
         f.sections[2].address = 0xffffff00;
         f.sections[2].nobits_size = 0x1000;
         f.sections[2].name_offset = 0x7fffffff;
       });
     },
     "warning: section 3: size 0x1000 wraps around"},
    {"elf_symbol_in_a_missing_section",
     [] { return elf_with([](test::elf_file& f) { f.symbols[0].section = 40; }); }, "does not exist"},
    {"pe_section_outside_the_file",
     [] { return sample_pe_with([](std::string& pe) { write32(pe, pe_first_section(pe) + 20, 0x7ffffff0); }); },
     "section .text"},
    {"pe_symbol_table_outside_the_file",
     [] { return sample_pe_with([](std::string& pe) { write32(pe, pe_header(pe) + 8, 0x7ffffff0); }); },
     "name"},
    {"pe_symbol_count_past_the_file",
     [] { return sample_pe_with([](std::string& pe) { write32(pe, pe_header(pe) + 12, 0xffffffff); }); },
     "symbol table: it lies outside the file"},
    {"pe_import_table_outside_the_file",
     [] { return imports_pe_with(test::IMPORT_DIRECTORY, 0x7ffff000); }, "import table at RVA 0x7ffff000: "},
    {"pe_delay_import_table_outside_the_file",
     [] { return imports_pe_with(test::DELAY_IMPORT_DIRECTORY, 0x7ffff000); }, "delay import table at RVA 0x7ffff000: "},
    {"pe_export_table_outside_the_file", [] { return imports_pe_with(0, 0x7ffff000); }, "export table at RVA 0x7ffff000: "},
    {"pe_import_table_in_zero_filled_bytes",
     [] { return imports_pe_with(test::IMPORT_DIRECTORY, zero_filled_rva); }, "import table: outside the file"},
    {"pe_delay_import_table_in_zero_filled_bytes",
     [] { return imports_pe_with(test::DELAY_IMPORT_DIRECTORY, zero_filled_rva); },
     "delay import table: outside the file"},
    {"elf_relocations_of_a_wrong_entry_size",
     [] {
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
    {"overlapping_sections",
     [] { return elf_with([](test::elf_file& f) { f.sections[1].address = 0x401002; }); }, "overlap"},
};

bool printable(const std::string& line) {
  return std::all_of(line.begin(), line.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f;
  });
}

// The cases of a file, but for those made from the sample PE in a build
// that has none.
class malformed_files : public testing::TestWithParam<malformed_case> {
 protected:
  void SetUp() override {
    if (GetParam().bytes().empty()) GTEST_SKIP() << test::NO_SAMPLE_PE;
  }
};

class Refused : public malformed_files {};

TEST_P(Refused, LoadingGivesOneLineNamingTheFile) {
  const kernel::binary::loaded_binary loaded = kernel::binary::load_binary_bytes(GetParam().bytes(), "bad.bin", {});
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error.starts_with("bad.bin: ")) << loaded.error;
  EXPECT_EQ(loaded.error.find('\n'), std::string::npos) << loaded.error;
  EXPECT_NE(loaded.error.find(GetParam().problem), std::string::npos) << loaded.error;
}

TEST_P(Refused, CommandsExitWithStatusTwoAndWriteNothing) {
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
  EXPECT_FALSE(std::filesystem::exists(out.file("db.json")));
  EXPECT_FALSE(std::filesystem::exists(out.file("graph.gdl")));
}

INSTANTIATE_TEST_SUITE_P(Files, Refused, testing::ValuesIn(refused_cases),
                         test::case_name{});

class Damaged : public malformed_files {};

TEST_P(Damaged, LoadsWithAWarningForEachProblem) {
  const kernel::binary::loaded_binary loaded = kernel::binary::load_binary_bytes(GetParam().bytes(), "bad.bin", {});
  ASSERT_TRUE(loaded) << loaded.error;
  ASSERT_FALSE(loaded.warnings.empty());
  for (const std::string& warning : loaded.warnings) {
    EXPECT_TRUE(warning.starts_with("bad.bin: warning: ")) << warning;
    EXPECT_TRUE(printable(warning)) << warning;
    EXPECT_EQ(std::count(loaded.warnings.begin(), loaded.warnings.end(), warning), 1) << warning;
  }
  EXPECT_TRUE(std::any_of(loaded.warnings.begin(), loaded.warnings.end(), [](const std::string& warning) {
    return warning.find(GetParam().problem) != std::string::npos;
  })) << testing::PrintToString(loaded.warnings);
}

// The warnings come first, one line each, before whatever the command or
// the plug-in then prints.
TEST_P(Damaged, CommandsWarnFirstAndGoOn) {
  const test::scoped_file file(GetParam().bytes());
  const kernel::binary::loaded_binary loaded = kernel::binary::load_binary_bytes(GetParam().bytes(), file.path(), {});
  ASSERT_TRUE(loaded) << loaded.error;
  std::string warnings;
  for (const std::string& warning : loaded.warnings) warnings += "qtrell: " + warning + "\n";
  const test::scoped_directory out;
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"functions", file.path()}, {"fingerprint", file.path()},
        {"export", file.path(), "--output", out.file("db.json")}}) {
    SCOPED_TRACE(arguments[0]);
    const test::command_result result = test::run_qtrell(arguments);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, warnings);
  }
  // Where the entry point was left out, there is no cursor: a usage error
  // after the warnings.
  const test::command_result graph = test::run_qtrell({"graph", file.path(), "--output", out.file("graph.gdl")});
  EXPECT_TRUE(graph.err.starts_with(warnings)) << graph.err;
}

INSTANTIATE_TEST_SUITE_P(Files, Damaged, testing::ValuesIn(damaged_cases),
                         test::case_name{});

// The same problem is told once; past twenty problems, one line counts the
// rest, so that a file of a million broken symbols gives few lines.
TEST(Damaged, EachProblemOnceAndAtMostTwentyOne) {
  struct count_case {
    std::size_t symbols;  // each in a section that does not exist, all but the repeated one named apart
    bool repeated;        // the first symbol twice
    std::size_t lines;
    const char* last;     // part of the last line
  };
  for (const count_case& c : {count_case{3, true, 3, "symbol s2: section 40 does not exist"},
                              count_case{30, false, 21, "warning: 10 more problems"}}) {
    SCOPED_TRACE(c.symbols);
    const std::string bytes = elf_with([&](test::elf_file& f) {
      for (std::size_t i = 0; i < c.symbols; ++i) {
        f.symbols.push_back(test::function_symbol("s" + std::to_string(i), 0x401000, 1, 40));
      }
      if (c.repeated) f.symbols.push_back(test::function_symbol("s0", 0x401000, 1, 40));
    });
    const kernel::binary::loaded_binary loaded = kernel::binary::load_binary_bytes(bytes, "bad.bin", {});
    ASSERT_TRUE(loaded) << loaded.error;
    ASSERT_EQ(loaded.warnings.size(), c.lines) << testing::PrintToString(loaded.warnings);
    EXPECT_NE(loaded.warnings.back().find(c.last), std::string::npos) << loaded.warnings.back();
  }
}

// A sound binary gets no warning.
TEST(Damaged, NoWarningsForASoundBinary) {
  for (const std::string& path : test::built({test::sample_pe, test::sample_elf, test::imports32_pe, test::imports64_pe})) {
    SCOPED_TRACE(path);
    const kernel::binary::loaded_binary loaded = kernel::binary::load_binary(path, {});
    ASSERT_TRUE(loaded) << loaded.error;
    EXPECT_TRUE(loaded.warnings.empty()) << testing::PrintToString(loaded.warnings);
  }
}

// Files that are no binary LLVM reads and no database file: one line says
// what the file is not, or the defect of what is recognisably a PE or an
// ELF file, rather than how it fails to parse as JSON.
// LLVM reads the dynamic segment where its program header says, unchecked:
// the functions the dynamic loader calls come from the dynamic section,
// whose bounds are checked.
TEST(Malformed, ADynamicSegmentOutsideTheFileIsNotRead) {
  std::string elf = test::read_file(test::sample_elf);
  ASSERT_EQ(elf.substr(0, 5), std::string("\x7f" "ELF\x02"));  // a 64-bit ELF, as the host compiler makes
  const std::size_t headers = read32(elf, 0x20);
  const std::size_t header_size = static_cast<unsigned char>(elf.at(0x36));
  const std::size_t count = static_cast<unsigned char>(elf.at(0x38));
  bool moved = false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t header = headers + i * header_size;
    if (read32(elf, header) != 2) continue;  // PT_DYNAMIC
    write32(elf, header + 8, 0x7ffff000);    // its file offset
    moved = true;
  }
  ASSERT_TRUE(moved) << "the sample has a dynamic segment";
  const auto loaded = kernel::binary::load_binary_bytes(elf, "moved.elf", {});
  ASSERT_TRUE(loaded.db) << loaded.error;
  EXPECT_FALSE(loaded.db->functions.empty());
}

TEST(Malformed, NeitherBinaryNorDatabaseSaysWhatTheFileIsNot) {
  struct kind_case {
    const char* name;
    std::string bytes;
    const char* problem;  // after "qtrell: FILE: "
  };
  std::string dos_program(0x100, '\0');
  dos_program.replace(0, 2, "MZ");
  write32(dos_program, 0x3c, 0x80);
  std::string far_signature = dos_program.substr(0, 0x40);
  write32(far_signature, 0x3c, 0x2000);
  const std::string neither = "not an ELF, PE/COFF or database file";
  for (const kind_case& c : {
           kind_case{"text", "hello\n", neither.c_str()},
           kind_case{"empty", "", neither.c_str()},
           kind_case{"json_array", " [1, 2]", neither.c_str()},
           kind_case{"bad_elf_magic", "\x7f" "ELX" + std::string(60, '\0'), neither.c_str()},
           kind_case{"elf_header_cut_short", std::string("\x7f" "ELF\x01\x01", 6),
                     "not a readable ELF file: the ELF header is cut short at 6 bytes"},
           kind_case{"dos_header_cut_short", "MZ\x90", "not a readable PE file: the DOS header is cut short at 3 bytes"},
           kind_case{"dos_program", dos_program, "not a readable PE file: no PE signature at e_lfanew 0x80"},
           kind_case{"signature_beyond_the_end", far_signature,
                     "not a readable PE file: no PE signature at e_lfanew 0x2000"},
           kind_case{"broken_json", "\xEF\xBB\xBF { \"functions\": [", "not JSON: "},
       }) {
    SCOPED_TRACE(c.name);
    const test::scoped_file file(c.bytes);
    const test::command_result result = test::run_qtrell({"functions", file.path()});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(result.err.starts_with("qtrell: " + file.path() + ": " + c.problem)) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
  const test::command_result null_device = test::run_qtrell({"functions", "/dev/null"});
  EXPECT_EQ(null_device.err, "qtrell: /dev/null: " + neither + "\n");
}

// A PE header beyond the first 4 KiB of the file is found where e_lfanew
// says, as the loader finds it.
TEST(Malformed, APEHeaderFarIntoTheFileIsFound) {
  test::pe_file pe = test::read_pe(test::imports32_pe);
  constexpr std::uint32_t shift = 0x1000;
  const std::size_t header = pe_header(pe.bytes) - 4;
  const std::size_t sections = pe_first_section(pe.bytes);
  const std::size_t count = static_cast<unsigned char>(pe.bytes.at(header + 6));
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t raw_data = sections + 40 * i + 20;
    write32(pe.bytes, raw_data, read32(pe.bytes, raw_data) + shift);
  }
  const std::size_t headers_size = header + 24 + 60;
  write32(pe.bytes, headers_size, read32(pe.bytes, headers_size) + shift);
  write32(pe.bytes, 0x3c, static_cast<std::uint32_t>(header) + shift);
  pe.bytes.insert(0x40, shift, '\0');
  const test::scoped_file file(pe.bytes, ".exe");
  const test::command_result far = test::run_qtrell({"functions", file.path()});
  EXPECT_EQ(far.status, 0) << far.err;
  EXPECT_EQ(far.out, test::run_qtrell({"functions", test::imports32_pe}).out);
}

TEST(Malformed, NamesFromTheFileAreShownWithUnprintableBytesEscaped) {
  const std::string bytes = elf_with([](test::elf_file& f) {
    f.sections[0].name = std::string("\x90\x8dv\n\x01t", 6);
    f.sections[0].offset = 0x7ffff000;
  });
  const kernel::binary::loaded_binary loaded = kernel::binary::load_binary_bytes(bytes, "bad.bin", {});
  ASSERT_TRUE(loaded) << loaded.error;
  ASSERT_EQ(loaded.warnings.size(), 1u);
  EXPECT_NE(loaded.warnings[0].find("section \\x90\\x8dv\\x0a\\x01t"), std::string::npos) << loaded.warnings[0];
  EXPECT_TRUE(printable(loaded.warnings[0])) << loaded.warnings[0];
}

TEST(Malformed, AFileThatCannotBeReadIsNamed) {
  const kernel::binary::loaded_binary loaded = kernel::binary::load_binary("/nonexistent/prog.exe", {});
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error.starts_with("/nonexistent/prog.exe: cannot open")) << loaded.error;
}

}  // namespace
