// qtrell graph end to end: exit statuses, what reaches standard output and
// standard error, and the graph file.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/cli/run_qtrell.h"
#include "tests/support/settings_lines.h"
#include "tests/support/temp_path.h"
#include "tests/support/test_host.h"
#include "tests/support/case_name.h"

namespace {

using test::cli_data;
using test::run_qtrell;

// "{out}" in an argument stands for the output file, "{dir}" for the
// directory it is in.
std::string substituted(std::string text, const test::scoped_directory& dir) {
  // Each search starts again from the front of the text, so the loop ends only if the value put in
  // does not hold its own mark.
  for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{out}", dir.file("graph.gdl")},
                                    std::pair<std::string, std::string>{"{dir}", dir.file("")}}) {
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark)) {
      text.replace(at, mark.size(), value);
    }
  }
  return text;
}

// The words are taken by value, so the test's parameter keeps its marks and only the copy gets
// this run's paths.
std::vector<std::string> substituted(std::vector<std::string> words, const test::scoped_directory& dir) {
  for (std::string& word : words) word = substituted(word, dir);
  return words;
}

// One run and its whole outcome. The expected standard error may hold the same marks as the
// arguments.
struct run_case {
  const char* name;
  std::vector<std::string> arguments;
  int status;
  std::string err;  // exactly
};

// Failures name the case rather than dump its bytes.
void PrintTo(const run_case& c, std::ostream* out) { *out << c.name; }

class GraphRun : public testing::TestWithParam<run_case> {};

// A graph shown means status 0 and its path as the only output; anything else must leave standard
// output empty and no graph.gdl behind.
TEST_P(GraphRun, ExitsAndReportsAsTheHostShows) {
  const run_case& c = GetParam();
  const test::scoped_directory dir;
  const test::command_result result = run_qtrell(substituted(c.arguments, dir));
  EXPECT_EQ(result.status, c.status);
  // The expected text gets the same directory as the arguments, so a message that quotes a path
  // can be compared in full.
  EXPECT_EQ(result.err, substituted(c.err, dir));
  if (c.status == 0) {
    EXPECT_EQ(result.out, dir.file("graph.gdl") + "\n");
    EXPECT_TRUE(test::read_file(dir.file("graph.gdl")).starts_with("graph:\n{\n"));
  } else {
    EXPECT_EQ(result.out, "");
    // The path checked is graph.gdl directly in the directory, also for the case whose output lies
    // below the directory "absent".
    EXPECT_FALSE(std::filesystem::exists(dir.file("graph.gdl")));
  }
}

const std::string db = cli_data("two_functions.json");

// Status 1 covers requests that were understood but showed no graph; malformed ones end with 2
// under UsageError. The decimal addresses sit on both sides of main's end: 4198411 is 0x40100b,
// the last address inside, and 4198412 is 0x0040100c, which already lies outside because the end
// is exclusive. The database without a cursor works here because --function names the function.
INSTANTIATE_TEST_SUITE_P(
    Statuses, GraphRun,
    testing::Values(
        run_case{"shown_at_the_cursor", {"graph", db, "--output", "{out}"}, 0, ""},
        run_case{"shown_by_name",
                 {"graph", cli_data("no_cursor.json"), "--function", "helper", "--output", "{out}"},
                 0, ""},
        run_case{"shown_by_decimal_address", {"graph", db, "--address", "4198411", "--output", "{out}"}, 0, ""},
        run_case{"options_before_the_database", {"graph", "--output", "{out}", "--set", "edge type=splines", db}, 0, ""},
        run_case{"declined_processor",
                 {"graph", cli_data("arm.json"), "--output", "{out}"},
                 1,
                 "[!] Detected an incompatible non-metapc CPU type: arm\n"},
        run_case{"outside_every_function",
                 {"graph", db, "--address", "0x10", "--output", "{out}"},
                 1,
                 "Current screen effective address:\n\n          0x00000010\n\ndoes not lie within a "
                 "known function.\n"},
        run_case{"at_a_function_end",
                 {"graph", db, "--address", "4198412", "--output", "{out}"},
                 1,
                 "Current screen effective address:\n\n          0x0040100c\n\ndoes not lie within a "
                 "known function.\n"},
        run_case{"cancelled", {"graph", db, "--cancel", "--output", "{out}"}, 1, ""},
        run_case{"unopenable_file",
                 {"graph", db, "--output", "{dir}absent/graph.gdl"},
                 1,
                 "graph> Failed to open {dir}absent/graph.gdl for writing.\n"}),
    test::case_name{});

// Without --output the printed path is the only way to find the file, so the test reads it from
// standard output.
TEST(GraphRun, ShowsANewTemporaryFileWithoutOutput) {
  const test::command_result result = run_qtrell({"graph", db});
  ASSERT_EQ(result.status, 0) << result.err;
  // This has to hold before the last character is cut off: for empty output, size() - 1 would wrap
  // around.
  ASSERT_TRUE(result.out.ends_with("\n"));
  const std::string path = result.out.substr(0, result.out.size() - 1);
  EXPECT_EQ(path.find('\n'), std::string::npos);
  EXPECT_TRUE(test::read_file(path).starts_with("graph:\n{\n\ttitle:                \"graph of 00401000\"\n"));
  // No scoped directory holds this file, so the test removes it itself. The checks just above are
  // EXPECTs, so a failure there still reaches this line.
  std::filesystem::remove(path);
}

// A graph file or a path that could not be written is no graph shown: one
// line names what failed and why, and the path is not printed.
TEST(GraphRun, AnUnwritableGraphFileIsOneErrorLineAndExitOne) {
  // On Linux /dev/full opens like any file but fails each write for lack of space. The run thus
  // gets past the opening, which the unopenable_file case covers with a different message, and
  // fails while writing.
  const test::command_result result = run_qtrell({"graph", db, "--output", "/dev/full"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "qtrell: /dev/full: cannot write: No space left on device\n");
}

// The limit, one block of 512 bytes, holds what qtrell prints but not the
// graph file (about 2 KB).
TEST(GraphRun, AGraphFileCutShortAtTheSizeLimitIsOneErrorLine) {
  const test::scoped_directory dir;
  // A write beyond the limit raises SIGXFSZ, which ends a process by default. The empty trap makes
  // the shell ignore the signal, and a program it starts inherits that, so the write returns the
  // error "File too large" and qtrell can report it.
  const test::command_result result = run_qtrell({"graph", db, "--output", dir.file("graph.gdl")},
                                                 {.standard_output = "", .shell_setup = "ulimit -f 1\ntrap '' XFSZ"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "qtrell: " + dir.file("graph.gdl") + ": cannot write: File too large\n");
}

// Here the graph itself succeeds and only the printing of its path fails, which still counts as a
// failed run.
TEST(GraphRun, AnUnwritableStandardOutputIsOneErrorLineAndExitOne) {
  const test::scoped_directory dir;
  const test::command_result result =
      run_qtrell({"graph", db, "--output", dir.file("graph.gdl")}, {.standard_output = "/dev/full", .shell_setup = ""});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "qtrell: cannot write to standard output: No space left on device\n");
  // The closing brace shows that the graph file was written to its end although the command
  // reports failure.
  EXPECT_TRUE(test::read_file(dir.file("graph.gdl")).ends_with("}\n"));
}

// The fragment is the part of the input or the rule that the message has to mention; the rest of
// its wording is left open.
struct usage_case {
  const char* name;
  std::vector<std::string> arguments;
  std::string fragment;  // what the one error line must name
};

// Failures name the case rather than dump its bytes.
void PrintTo(const usage_case& c, std::ostream* out) { *out << c.name; }

class UsageError : public testing::TestWithParam<usage_case> {};

TEST_P(UsageError, IsOneLineAndExitTwoWithNothingWritten) {
  const usage_case& c = GetParam();
  const test::scoped_directory dir;
  const test::command_result result = run_qtrell(substituted(c.arguments, dir));
  test::expect_usage_error(result, c.fragment);
  // A refused command line must not leave even an empty graph file behind.
  EXPECT_FALSE(std::filesystem::exists(dir.file("graph.gdl")));
}

// Several cases sit just past a limit: 0x100000000 is one more than the largest 32-bit address,
// and 2147483648 is one more than INT32_MAX, which FormSetting accepts. Function names are matched
// with their case, so "Main" does not find main, while field names in --set ignore it. A radio
// field takes the name of a button, so "1" is refused for Edge Type although it is a number.
INSTANTIATE_TEST_SUITE_P(
    Arguments, UsageError,
    testing::Values(
        usage_case{"no_command", {}, "command is required"},
        usage_case{"unknown_subcommand", {"draw", db}, "draw"},
        usage_case{"no_database", {"graph"}, "DATABASE"},
        usage_case{"database_not_json", {"graph", cli_data("not_json.json"), "--output", "{out}"}, "not_json.json"},
        usage_case{"database_missing", {"graph", cli_data("absent.json"), "--output", "{out}"}, "absent.json"},
        usage_case{"unknown_function", {"graph", db, "--function", "nosuch", "--output", "{out}"}, "\"nosuch\""},
        usage_case{"function_name_is_exact", {"graph", db, "--function", "Main", "--output", "{out}"}, "\"Main\""},
        usage_case{"no_cursor", {"graph", cli_data("no_cursor.json"), "--output", "{out}"}, "cursor"},
        usage_case{"address_and_function", {"graph", db, "--address", "0x401000", "--function", "main"}, "excludes"},
        usage_case{"cancel_and_interactive", {"graph", db, "--cancel", "--interactive"}, "excludes"},
        usage_case{"bare_hex_prefix", {"graph", db, "--address", "0x"}, "0x"},
        usage_case{"not_a_number", {"graph", db, "--address", "12z"}, "12z"},
        usage_case{"beyond_32_bits", {"graph", db, "--address", "0x100000000"}, "0x100000000"},
        usage_case{"negative_address", {"graph", db, "--address", "-1"}, "-1"},
        usage_case{"setting_without_value", {"graph", db, "--set", "Edge Type", "--output", "{out}"}, "FIELD=VALUE"},
        usage_case{"setting_without_field", {"graph", db, "--set", "=yes", "--output", "{out}"}, "FIELD=VALUE"},
        usage_case{"unknown_field", {"graph", db, "--set", "Edge Colour=red", "--output", "{out}"}, "Edge Colour"},
        usage_case{"unknown_button", {"graph", db, "--set", "Edge Type=curvy", "--output", "{out}"}, "curvy"},
        usage_case{"number_for_a_radio", {"graph", db, "--set", "Edge Type=1", "--output", "{out}"}, "Edge Type"},
        usage_case{"number_too_large", {"graph", db, "--set", "X-Line Space=2147483648", "--output", "{out}"}, "2147483648"},
        usage_case{"number_with_letters", {"graph", db, "--set", "X-Line Space=12a", "--output", "{out}"}, "12a"}),
    test::case_name{});

// The settings the form's answers gave, as lines 4 to 10 of the graph file.
struct setting_case {
  const char* name;
  // Each entry is one FIELD=VALUE answer; fields left out keep their defaults, as the "none" case
  // shows.
  std::vector<std::string> sets;
  // The first two flags swap when the edge type becomes manhattan, and the third follows the fine
  // tuning answer. After the layout name come the downfactor, the line space and the node space,
  // in that order.
  test::header_settings header;
  // Whether the graph file still holds a comment that starts with "; frame", which Strip
  // Comments=yes takes out.
  bool comment_kept;
};

// Failures name the case rather than dump its bytes.
void PrintTo(const setting_case& c, std::ostream* out) { *out << c.name; }

class FormSetting : public testing::TestWithParam<setting_case> {};

TEST_P(FormSetting, ReachesTheGraphHeader) {
  const setting_case& c = GetParam();
  const test::scoped_directory dir;
  std::vector<std::string> arguments = {"graph", db, "--output", dir.file("graph.gdl")};
  // Every answer gets a --set of its own, so the cases with several answers also check that the
  // option can be repeated.
  for (const std::string& set : c.sets) {
    arguments.push_back("--set");
    arguments.push_back(set);
  }
  const test::command_result result = run_qtrell(arguments);
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string gdl = test::read_file(dir.file("graph.gdl"));
  EXPECT_EQ(test::settings_lines_of(gdl), test::settings_lines(c.header));
  // Comparing the two truth values tests both directions: the comment must be there when kept and
  // gone when stripped.
  EXPECT_EQ(gdl.find("; frame") != std::string::npos, c.comment_kept);
}

// Case, blanks and hyphens do not count in a field's name: "LAYOUTALGORITHM" and
// "Layout-Algorithm" reach the same field, and "x line space" is X-Line Space. Button names ignore
// case too, as MANHATTAN and No show. The "numbers" case gives node space, line space and
// downfactor in the reverse of the header's order, so -7, 0 and 2147483647 come out as INT32_MAX,
// 0, -7: answers go by name, not by position. Both ends of the 32-bit signed range are accepted.
INSTANTIATE_TEST_SUITE_P(
    Fields, FormSetting,
    testing::Values(
        setting_case{"none", {}, {false, true, true, "mindepthslow", 100, 20, 30}, true},
        setting_case{"manhattan_in_other_case", {"edge type=MANHATTAN"},
                     {true, false, true, "mindepthslow", 100, 20, 30}, true},
        setting_case{"layout_with_hyphen", {"Layout-Algorithm=maxdepthslow"},
                     {false, true, true, "maxdepthslow", 100, 20, 30}, true},
        setting_case{"layout_without_blanks", {"LAYOUTALGORITHM=minbackward", "enablefinetuning=No"},
                     {false, true, false, "minbackward", 100, 20, 30}, true},
        setting_case{"strip_comments", {"Strip Comments=yes"},
                     {false, true, true, "mindepthslow", 100, 20, 30}, false},
        setting_case{"numbers", {"X-Node Space=-7", "x line space=0", "Layout Downfactor=2147483647"},
                     {false, true, true, "mindepthslow", INT32_MAX, 0, -7}, true},
        setting_case{"lowest_number", {"layout downfactor=-2147483648"},
                     {false, true, true, "mindepthslow", INT32_MIN, 20, 30}, true}),
    test::case_name{});

}  // namespace
