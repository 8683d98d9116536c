// --function on a binary: the symbol's own name, its demangled C++ name or
// its C name without 32-bit Windows decorations.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "kernel/function_names.h"
#include "tests/loader/code_fixture.h"
#include "tests/loader/elf_builder.h"
#include "tests/loader/sample_files.h"
#include "tests/cli/run_qtrell.h"

namespace {

// One question to kernel::name_answers_to: whether a function whose symbol is `symbol` is meant by
// the text `typed`.
struct name_case {
  const char* symbol;
  const char* typed;
  bool answers;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show a failing case as its two
// names, not as the bytes of the struct.
void PrintTo(const name_case& c, std::ostream* out) { *out << c.symbol << " / " << c.typed; }

class NameAnswers : public testing::TestWithParam<name_case> {};

TEST_P(NameAnswers, ToWhatTheUserTyped) {
  EXPECT_EQ(kernel::name_answers_to(GetParam().symbol, GetParam().typed), GetParam().answers);
}

// A C++ symbol answers to its demangled name with or without the parameter list, but not to its
// last part alone ("area"). A C symbol answers without its leading _ or @ and without an @ and
// number at its end; "@x" is no number, so "_name@x" loses only the underscore. Decorations come
// off the symbol, never off the typed text: "main" does not answer to "_main".
INSTANTIATE_TEST_SUITE_P(
    Names, NameAnswers,
    testing::Values(name_case{"_ZN5shape4areaEv", "shape::area()", true},
                    name_case{"_ZN5shape4areaEv", "shape::area", true},
                    name_case{"_ZN5shape4areaEv", "area", false},
                    name_case{"__ZN5shape4areaEv", "shape::area", true},  // 32-bit Windows C++
                    name_case{"_Z3addii", "add(int, int)", true},
                    name_case{"_main", "main", true},
                    name_case{"_WinMain@16", "WinMain", true},
                    name_case{"@fast@8", "fast", true},
                    name_case{"main", "_main", false},
                    name_case{"_main", "", false},
                    name_case{"_name@x", "name@x", true}));

TEST(FindFunction, AnExactNameComesFirst) {
  kernel::database db;
  // Both symbols answer to "main", "_main" by losing its underscore. The exact match at index 1
  // must come back alone, though the looser one stands before it.
  db.functions = {{.start = 0x1000, .end = 0x1010, .name = "_main"}, {.start = 0x2000, .end = 0x2010, .name = "main"}};
  using numbers = std::vector<std::size_t>;
  EXPECT_EQ(kernel::functions_named(db, "main"), numbers{1});
  EXPECT_EQ(kernel::functions_named(db, "_main"), numbers{0});
  EXPECT_EQ(kernel::functions_named(db, "other"), numbers{});
}

TEST(FindFunction, EveryFunctionOfTheNameIsFound) {
  kernel::database db;
  // The first two are overloads, shape::area() and shape::area(int), which differ only once the
  // parameter list is typed.
  db.functions = {{.start = 0x1000, .end = 0x1010, .name = "_ZN5shape4areaEv"},
                  {.start = 0x2000, .end = 0x2010, .name = "_ZN5shape4areaEi"},
                  {.start = 0x3000, .end = 0x3010, .name = "copy"},
                  {.start = 0x4000, .end = 0x4010, .name = "copy"}};
  using numbers = std::vector<std::size_t>;
  // The results are indices into db.functions, in its order; with several equally good matches all
  // of them come back.
  EXPECT_EQ(kernel::functions_named(db, "copy"), (numbers{2, 3}));
  EXPECT_EQ(kernel::functions_named(db, "shape::area"), (numbers{0, 1}));
  EXPECT_EQ(kernel::functions_named(db, "shape::area(int)"), numbers{1});
}

TEST(FindFunction, TheCommandFindsTheSamplesMainByItsCName) {
  const test::scoped_directory out;
  for (const std::string& sample : test::built({test::sample_pe, test::sample_elf})) {
    SCOPED_TRACE(sample);
    const test::command_result result =
        test::run_qtrell({"graph", sample, "--function", "main", "--output", out.file("main.gdl")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, out.file("main.gdl") + "\n");
  }
}

// Two local functions named "copy" and a C++ function: each 31 c0 c3
// (xor eax, eax; ret).
test::elf_file named_functions() {
  test::elf_file file = test::x86_code(test::hex_bytes("31 c0 c3 31 c0 c3 31 c0 c3"), "copy");
  // With 3 bytes each, the functions lie end to end at 0x401000, 0x401003 and 0x401006.
  file.symbols[0].size = 3;
  // ELF lets local symbols share a name, as static functions of two source files do; two global
  // definitions of one name would clash.
  file.symbols[0].binding = STB_LOCAL;
  file.symbols.push_back(test::function_symbol("copy", 0x401003, 3));
  file.symbols.back().binding = STB_LOCAL;
  file.symbols.push_back(test::function_symbol("_ZN5shape4areaEv", 0x401006, 3));
  return file;
}

TEST(FindFunction, ANameSeveralFunctionsShareIsAUsageErrorListingThem) {
  const test::scoped_file binary(named_functions().bytes(), ".elf");
  for (const char* command : {"graph", "fingerprint"}) {
    SCOPED_TRACE(command);
    const test::command_result result = test::run_qtrell({command, binary.path(), "--function", "copy"});
    // An ambiguous name gives status 2 and nothing on standard output; the addresses in the
    // message are what --address takes.
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "qtrell: " + binary.path() +
                              ": 2 functions are named \"copy\", at 0x00401000, 0x00401003; choose one with "
                              "--address\n");
  }
  // The same file still answers to a name that only one function has, here by its demangled form
  // without parameters.
  const test::command_result one = test::run_qtrell({"fingerprint", binary.path(), "--function", "shape::area"});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_TRUE(one.out.starts_with("00401006 ")) << one.out;
}

TEST(DemangledNames, ArePrintedOnlyWhenAsked) {
  const test::scoped_file binary(named_functions().bytes(), ".elf");
  const test::command_result own = test::run_qtrell({"functions", binary.path()});
  const test::command_result plain = test::run_qtrell({"functions", "--demangle", binary.path()});
  // Each line is start, end and name, the end being exclusive: 0x401000 + 3 = 0x401003, where the
  // next function starts.
  EXPECT_EQ(own.out, "00401000 00401003 copy\n00401003 00401006 copy\n00401006 00401009 _ZN5shape4areaEv\n");
  EXPECT_EQ(plain.out, "00401000 00401003 copy\n00401003 00401006 copy\n00401006 00401009 shape::area()\n");

  // The digest and CRC are the function's own: only the name changes.
  const test::command_result mangled = test::run_qtrell({"fingerprint", binary.path(), "--address", "0x401006"});
  // Both runs choose the function by address, so that only --demangle differs between them.
  const test::command_result demangled =
      test::run_qtrell({"fingerprint", binary.path(), "--address", "0x401006", "--demangle"});
  ASSERT_EQ(mangled.status, 0) << mangled.err;
  ASSERT_EQ(demangled.status, 0) << demangled.err;
  // The comparison below cuts this ending off by its length, which is only right if the output has
  // it.
  ASSERT_TRUE(mangled.out.ends_with(" _ZN5shape4areaEv\n")) << mangled.out;
  EXPECT_EQ(demangled.out,
            mangled.out.substr(0, mangled.out.size() - std::string("_ZN5shape4areaEv\n").size()) + "shape::area()\n");
}

}  // namespace
