// Damaged copies of small ELF and PE files: cut short where a structure
// starts or ends, and each header and table field the loader reads set to
// each hostile value (tests/loader/damage_points.h). Whatever the damage, a
// copy is refused with one line that names the file, or loads with one
// distinct warning line for each problem; one that loads has every function
// graphed, and its export loads again as the same functions, items and
// fingerprints. Random byte flips of such files are the fuzz smoke's.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "fuzz/round_trip.h"
#include "loader/binary_loader.h"
#include "tests/cli/run_qtrell.h"
#include "tests/loader/code_fixture.h"
#include "tests/loader/damage_points.h"
#include "tests/loader/elf_builder.h"
#include "tests/loader/pe_file.h"
#include "tests/loader/sample_files.h"
#include "tests/support/case_name.h"
#include "tests/support/test_host.h"

namespace {

using test::damage_part;

constexpr std::string_view file_name = "bad.bin";

bool printable(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) {
    return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f;
  });
}

// What breaks the contract for one damaged copy, or nullopt.
std::optional<std::string> broken_rule(const std::string& bytes) {
  const kernel::binary::loaded_binary loaded = kernel::binary::load_binary_bytes(bytes, file_name, {});
  if (!loaded) {
    if (!loaded.error.starts_with(std::string(file_name) + ": ") || !printable(loaded.error)) {
      return "refused with " + testing::PrintToString(loaded.error);
    }
    return std::nullopt;
  }
  std::set<std::string> seen;
  for (const std::string& warning : loaded.warnings) {
    if (!warning.starts_with(std::string(file_name) + ": warning: ") || !printable(warning)) {
      return "loaded with the warning " + testing::PrintToString(warning);
    }
    if (!seen.insert(warning).second) return "loaded with the warning twice: " + warning;
  }
  return fuzz::binary_export_round_trip(bytes);
}

// Two small files of each class, made here, and the bundled fixtures.
std::string elf_of(bool wide) {
  test::elf_file file = test::code_image(test::hex_bytes("55 89 e5 e8 03 00 00 00 5d c3 90 55 89 e5 5d c3"), 10);
  file.symbols.push_back(test::function_symbol("g", test::code_start + 11, 5));
  file.entry = test::code_start;
  file.wide = wide;
  if (wide) file.machine = EM_X86_64;
  // Symbol versions, and in the 64-bit file the dynamic symbols a
  // stripped library keeps.
  file.versions = {"LIB_1"};
  file.symbol_versions = {2, 0x8002};
  file.dynamic_symbols = wide;
  return file.bytes();
}

struct damaged_file {
  const char* name;
  std::function<std::string()> bytes;
  std::set<damage_part> parts;  // the fields to break
  std::size_t stride = 1;       // every stride-th value of each field, where copies load slowly
};

void PrintTo(const damaged_file& f, std::ostream* out) { *out << f.name; }

const std::set<damage_part> every_part = {damage_part::header, damage_part::program_header, damage_part::section,
                                          damage_part::symbol, damage_part::directory};

const damaged_file damaged_files[] = {
    {"elf32", [] { return elf_of(false); }, every_part},
    {"elf64", [] { return elf_of(true); }, every_part},
    // The made files have no program headers: the linker's do.
    {"sample_elf", [] { return test::read_file(test::sample_elf); }, {damage_part::header, damage_part::program_header}, 4},
    {"pe32", [] { return test::read_file(test::imports32_pe); }, every_part},
    {"pe64", [] { return test::read_file(test::imports64_pe); }, every_part},
};

class DamagedCopies : public testing::TestWithParam<damaged_file> {
 protected:
  // Records a copy that breaks the contract; few, so that one fault of
  // many copies stays readable.
  void check(const std::string& bytes, const std::string& damage) {
    // The plug-in names each graph it writes (to /dev/null here).
    testing::internal::CaptureStdout();
    const std::optional<std::string> broken = broken_rule(bytes);
    testing::internal::GetCapturedStdout();
    if (!broken) return;
    if (++broken_ <= 10) ADD_FAILURE() << GetParam().name << ", " << damage << ": " << *broken;
  }

  std::size_t broken_ = 0;
};

TEST_P(DamagedCopies, EveryCutLoadsOrIsRefusedInOneLine) {
  const std::string bytes = GetParam().bytes();
  ASSERT_EQ(broken_rule(bytes), std::nullopt) << "the sound file";
  const test::damage_points points = test::find_damage_points(bytes);
  ASSERT_GE(points.cuts.size(), 12u);
  for (const std::size_t cut : points.cuts) check(bytes.substr(0, cut), "cut to " + std::to_string(cut) + " bytes");
  EXPECT_EQ(broken_, 0u);
}

TEST_P(DamagedCopies, EveryHostileFieldLoadsOrIsRefusedInOneLine) {
  const std::string bytes = GetParam().bytes();
  const test::damage_points points = test::find_damage_points(bytes);
  std::size_t copies = 0;
  std::size_t seen = 0;
  for (const test::damage_field& field : points.fields) {
    if (!GetParam().parts.contains(field.part)) continue;
    for (const std::uint64_t value : test::hostile_values(field.width, bytes.size())) {
      if (seen++ % GetParam().stride != 0) continue;
      check(test::with_field(bytes, field, value), field.name + " set to " + std::to_string(value));
      ++copies;
    }
  }
  EXPECT_GE(copies, 100u) << "the file's fields were found";
  EXPECT_EQ(broken_, 0u) << "of " << copies << " copies";
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedCopies, testing::ValuesIn(damaged_files), test::case_name{});

// The commands on a copy the loader refuses: status 2, one line naming the
// file, and no output file, as for any file that does not load.
TEST(DamagedCopies, CommandsOnARefusedCutWriteNothing) {
  for (const bool wide : {false, true}) {
    const std::string bytes = elf_of(wide);
    for (const std::size_t cut : test::find_damage_points(bytes).cuts) {
      const std::string copy = bytes.substr(0, cut);
      if (kernel::binary::load_binary_bytes(copy, file_name, {})) continue;
      SCOPED_TRACE("cut to " + std::to_string(cut) + " bytes" + (wide ? " (ELF64)" : ""));
      const test::scoped_file file(copy);
      const test::scoped_directory out;
      const test::command_result result = test::run_qtrell({"export", file.path(), "--output", out.file("db.json")});
      EXPECT_EQ(result.status, 2);
      EXPECT_EQ(result.out, "");
      EXPECT_TRUE(result.err.starts_with("qtrell: " + file.path() + ": ")) << result.err;
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
      EXPECT_FALSE(std::filesystem::exists(out.file("db.json")));
    }
  }
}

}  // namespace
