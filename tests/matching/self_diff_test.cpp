// A build against itself, and against its own database file: every
// function is paired with itself and identical (an import stub as a stub
// pair), even where several
// functions have the same code (tests/data/matching/twins.c), with names
// and without, with symbols and stripped.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/run_qtrell.h"
#include "tests/support/case_name.h"
#include "tests/support/sample_pe.h"
#include "tests/support/json_lines.h"

namespace {

using test::run_qtrell;

// Each case takes its expected count from `functions --json` and hands the output of `diff --json`
// to one shared check. The new side of the diff is either the same path again or a file that
// `export` has just written from it, so the second test also covers writing and reading back that
// form.
const std::string files = QTRELL_MATCHING_TEST_FILES;

// An empty path marks a case that needs the sample PE; both tests then skip it.
struct self_case {
  const char* name;
  std::string path;
  bool ignore_names;
};

void PrintTo(const self_case& c, std::ostream* out) { *out << c.name; }

using test::json_lines;

// EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns a
// value.
std::size_t function_count(const std::string& path) {
  const test::command_result listed = run_qtrell({"functions", path, "--json"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  return json_lines(listed.out).size();
}

// Every entry after the summary pairs a function with the one at its start,
// identical, or an import stub with itself.
void expect_all_paired_with_themselves(const test::command_result& result, std::size_t functions) {
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<nlohmann::json> lines = json_lines(result.out);
  // Must be fatal, as front() below is undefined on an empty vector.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front()["identical"].get<std::size_t>() + lines.front()["stub"].get<std::size_t>(), functions)
      << lines.front().dump();
  // One summary line and one line per pair: 5 functions give 6 lines. A function left unpaired on
  // both sides would add a line.
  EXPECT_EQ(lines.size(), functions + 1);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_TRUE(lines[i]["kind"] == "identical" || lines[i]["kind"] == "stub") << lines[i].dump();
    // Twins swapped with each other would still count as identical; only the start addresses show
    // the mistake.
    EXPECT_EQ(lines[i]["old"]["start"], lines[i]["new"]["start"]) << lines[i].dump();
  }
}

std::vector<std::string> diff_arguments(const self_case& c, const std::string& new_path) {
  std::vector<std::string> arguments = {"diff", c.path, new_path, "--json"};
  if (c.ignore_names) arguments.emplace_back("--ignore-names");
  return arguments;
}

class SelfDiff : public testing::TestWithParam<self_case> {};

TEST_P(SelfDiff, PairsEveryFunctionWithItself) {
  const self_case& c = GetParam();
  if (c.path.empty()) GTEST_SKIP() << test::NO_SAMPLE_PE;
  expect_all_paired_with_themselves(run_qtrell(diff_arguments(c, c.path)), function_count(c.path));
}

TEST_P(SelfDiff, PairsEveryFunctionWithItsExport) {
  const self_case& c = GetParam();
  if (c.path.empty()) GTEST_SKIP() << test::NO_SAMPLE_PE;
  // Declared before the diff runs, so that the folder outlives every use of the exported file.
  const test::scoped_directory folder;
  const std::string exported = folder.file("exported.json");
  const test::command_result written = run_qtrell({"export", c.path}, {.standard_output = exported, .shell_setup = ""});
  ASSERT_EQ(written.status, 0) << written.err;
  // The count comes from the original build, so a function lost in the export makes the check
  // fail.
  expect_all_paired_with_themselves(run_qtrell(diff_arguments(c, exported)), function_count(c.path));
}

// Left empty without the sample PE, which turns these cases into skips.
const std::string twins_pe = test::have_sample_pe ? files + "/twins.exe" : "";
const std::string twins_stripped_pe = test::have_sample_pe ? files + "/twins_stripped.exe" : "";

// The runs without names make the pairing tell twins apart by something else. The last case starts
// from a database file, so both sides of its diff are databases.
INSTANTIATE_TEST_SUITE_P(
    Files, SelfDiff,
    testing::Values(self_case{"twins_elf", files + "/twins.elf", false},
                    self_case{"twins_elf_without_names", files + "/twins.elf", true},
                    self_case{"twins_stripped_elf", files + "/twins_stripped.elf", false},
                    self_case{"twins_pe", twins_pe, false},
                    self_case{"twins_pe_without_names", twins_pe, true},
                    self_case{"twins_stripped_pe", twins_stripped_pe, false},
                    self_case{"sample_elf_without_names", QTRELL_SAMPLE_ELF, true},
                    self_case{"database_file", test::cli_data("two_functions_edited.json"), true}),
    test::case_name{});

}  // namespace
