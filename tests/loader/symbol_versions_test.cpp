// An ELF library's names as binutils prints them: each definition with its
// version ("glob@@V2" the default, "glob@V1" an older one), so that two
// versions of a name are two names; a PLT stub through which the library
// calls its own export is "j_" and that export's name; and --function
// finds a name without its version.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/function_names.h"
#include "tests/cli/run_qtrell.h"
#include "tests/loader/code_fixture.h"
#include "tests/loader/elf_builder.h"
#include "tests/loader/sample_files.h"

namespace {

using test::hex_bytes;

constexpr std::uint16_t HIDDEN = 0x8000;  // VERSYM_HIDDEN: not the default version

std::vector<std::string> names_of(const kernel::database& db) {
  std::vector<std::string> names;
  for (const kernel::function& f : db.functions) names.push_back(f.name);
  return names;
}

// A 64-bit library of three functions of one byte each (ret), at 0x1000,
// 0x1001 and 0x1002, named in its dynamic symbols.
test::elf_file library(const std::vector<std::string>& names) {
  test::elf_file file;
  file.wide = true;
  file.machine = EM_X86_64;
  file.type = ET_DYN;
  file.dynamic_symbols = true;
  file.sections = {test::code_section(".text", 0x1000, hex_bytes("c3 c3 c3"))};
  for (std::size_t i = 0; i < names.size(); ++i) file.symbols.push_back(test::function_symbol(names[i], 0x1000 + i, 1));
  return file;
}

// glob in its old version V1 and its default V2, and globfree in V1 alone.
test::elf_file versioned_pair() {
  test::elf_file file = library({"glob", "glob", "globfree"});
  file.versions = {"V1", "V2"};
  file.symbol_versions = {2 | HIDDEN, 3, 2};
  return file;
}

TEST(SymbolVersions, StayInTheNamesAsBinutilsPrintsThem) {
  EXPECT_EQ(names_of(test::load_image(versioned_pair())),
            (std::vector<std::string>{"glob@V1", "glob@@V2", "globfree@@V1"}));
  // Without a version table, and for a symbol of the file's own base
  // version, the name stands alone.
  test::elf_file unversioned = versioned_pair();
  unversioned.symbol_versions = {1, 3, 1};
  EXPECT_EQ(names_of(test::load_image(unversioned)), (std::vector<std::string>{"glob", "glob@@V2", "globfree"}));
  unversioned.versions.clear();
  EXPECT_EQ(names_of(test::load_image(unversioned)), (std::vector<std::string>{"glob", "glob", "globfree"}));
}

TEST(SymbolVersions, ANameWithoutItsVersionFindsTheOneItLeaves) {
  const kernel::database db = test::load_image(versioned_pair());
  using numbers = std::vector<std::size_t>;
  const struct {
    const char* typed;
    numbers found;
  } cases[] = {
      {"glob", {1}},  // the default version wins
      {"glob@V1", {0}},
      {"glob@@V2", {1}},
      {"globfree", {2}},
      {"glob@V2", {}},
      {"glo", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(kernel::functions_named(db, c.typed), c.found);
  }
  // Of two versions neither of which is the default, neither is meant.
  test::elf_file two_old = versioned_pair();
  two_old.symbol_versions = {2 | HIDDEN, 3 | HIDDEN, 2};
  EXPECT_EQ(kernel::functions_named(test::load_image(two_old), "glob"), (numbers{0, 1}));
}

TEST(SymbolVersions, AreNoWindowsDecorations) {
  for (const char* name : {"_WinMain@16", "@fast@8"}) {
    SCOPED_TRACE(name);
    kernel::database db;
    db.functions = {{.start = 0x1000, .end = 0x1010, .name = name}};
    EXPECT_EQ(kernel::functions_named(db, std::string_view(name).substr(0, std::string_view(name).rfind('@'))),
              std::vector<std::size_t>{})
        << "only the undecorated C name answers";
  }
  kernel::database db;
  db.functions = {{.start = 0x1000, .end = 0x1010, .name = "_ZN5shape4areaEv@@V2"}};
  EXPECT_EQ(kernel::functions_named(db, "shape::area"), std::vector<std::size_t>{0});
}

// The library calls its export f through its PLT: at 0x1001, call the
// stub at 0x2000, which jumps through f's GOT slot at 0x4018.
test::elf_file calling_its_own_export(bool versioned) {
  test::elf_file file = library({"f"});
  file.sections = {
      test::code_section(".text", 0x1000, hex_bytes("c3 e8 fa 0f 00 00 c3")),
      test::code_section(".plt.sec", 0x2000, hex_bytes("ff 25 12 20 00 00 66 90")),
      test::data_section(".got.plt", 0x4000, std::string(0x20, '\0')),
      test::relocation_section(".rela.plt", true, {{0x4018, R_X86_64_JUMP_SLOT, 1}}),
  };
  file.symbols.push_back(test::function_symbol("g", 0x1001, 6));
  if (versioned) {
    file.versions = {"V1"};
    file.symbol_versions = {2, 2};
  }
  return file;
}

TEST(SelfCallingStubs, AreThunksToTheDefinitionAndLeaveItsNameToIt) {
  for (const bool versioned : {false, true}) {
    SCOPED_TRACE(versioned ? "versioned" : "plain");
    const std::string v = versioned ? "@@V1" : "";
    kernel::database db = test::load_image(calling_its_own_export(versioned));
    EXPECT_EQ(names_of(db), (std::vector<std::string>{"f" + v, "g" + v, "j_f" + v}));
    ASSERT_EQ(db.functions.size(), 3u);
    EXPECT_EQ(db.functions[2].start, 0x2000u);
    EXPECT_EQ(kernel::functions_named(db, "f"), std::vector<std::size_t>{0});
    const kernel::item* call = db.item_at(0x1001);
    ASSERT_NE(call, nullptr);
    ASSERT_FALSE(db.texts_of(*call).operands().empty());
    EXPECT_EQ(test::plain(db.texts_of(*call).operands()[0]), "j_f" + v);
  }
}

TEST(SelfCallingStubs, TheCommandDrawsTheDefinition) {
  const test::scoped_file binary(calling_its_own_export(true).bytes(), ".so");
  const test::command_result result = test::run_qtrell({"fingerprint", binary.path(), "--function", "f"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(result.out.starts_with("00001000 ")) << result.out;
  EXPECT_TRUE(result.out.ends_with(" f@@V1\n")) << result.out;
}

// A database file exported from the library names its functions as the
// library does, and --function finds them there the same way.
TEST(SymbolVersions, ADatabaseFileTakesANameWithoutItsVersion) {
  const test::scoped_file binary(versioned_pair().bytes(), ".so");
  const test::scoped_directory out;
  const std::string exported = out.file("library.json");
  const test::command_result written = test::run_qtrell({"export", binary.path(), "--output", exported});
  ASSERT_EQ(written.status, 0) << written.err;
  const struct {
    const char* typed;
    const char* start;
  } cases[] = {{"glob", "00001001 "}, {"glob@V1", "00001000 "}, {"globfree", "00001002 "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const test::command_result found = test::run_qtrell({"fingerprint", exported, "--function", c.typed});
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_TRUE(found.out.starts_with(c.start)) << found.out;
  }
}

}  // namespace
