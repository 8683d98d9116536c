// --function on a binary: the symbol's own name, its demangled C++ name or
// its C name without 32-bit Windows decorations.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "kernel/binary/function_names.h"
#include "tests/binary/sample_files.h"
#include "tests/cli/run_qtrell.h"

namespace {

// symbol is the name as a binary's symbol table spells it, typed is what follows --function, and
// answers says whether the two must match.
struct name_case {
  const char* symbol;
  const char* typed;
  bool answers;
};

void PrintTo(const name_case& c, std::ostream* out) { *out << c.symbol << " / " << c.typed; }

class NameAnswers : public testing::TestWithParam<name_case> {};

TEST_P(NameAnswers, ToWhatTheUserTyped) {
  EXPECT_EQ(kernel::binary::name_answers_to(GetParam().symbol, GetParam().typed), GetParam().answers);
}

// The match runs one way: _main answers to main, but main does not answer to _main. _WinMain@16
// drops its underscore and its @16, while _name@x drops just the underscore, since x is no number.
// A C++ name may leave out its parameter list but not its scope, so area alone does not match
// shape::area().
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
  // _main comes first on purpose: it too answers to main, so a search that stopped at the first
  // match would give index 0 below, not 1.
  db.functions = {{.start = 0x1000, .end = 0x1010, .name = "_main"}, {.start = 0x2000, .end = 0x2010, .name = "main"}};
  EXPECT_EQ(kernel::binary::find_function_by_name(db, "main"), std::optional<std::size_t>(1));
  EXPECT_EQ(kernel::binary::find_function_by_name(db, "_main"), std::optional<std::size_t>(0));
  EXPECT_EQ(kernel::binary::find_function_by_name(db, "other"), std::nullopt);
}

TEST(FindFunction, TheCommandFindsTheSamplesMainByItsCName) {
  const test::scoped_directory out;
  for (const std::string& sample : {test::sample_pe, test::sample_elf}) {
    SCOPED_TRACE(sample);
    // Both rounds write the same main.gdl, so the second run has to replace the first one's file.
    const test::command_result result =
        test::run_qtrell({"graph", sample, "--function", "main", "--output", out.file("main.gdl")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, out.file("main.gdl") + "\n");
  }
}

}  // namespace
