// qtrell diff end to end on two small database files: main edited (one
// block of three), helper moved, and a function added whose name holds a
// line feed.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>
#include <string>
#include <vector>

#include "tests/cli/run_qtrell.h"
#include "tests/support/case_name.h"
#include "tests/support/temp_path.h"
#include "tests/support/test_host.h"
#include "tests/support/json_lines.h"

namespace {

using test::cli_data;
using test::run_qtrell;

const std::string old_db = cli_data("two_functions.json");
const std::string new_db = cli_data("two_functions_edited.json");

// helper is paired in round 1 and main in round 2, which leaves no function of OLD for the later
// rounds, hence their zeros. The rounds' pairs add up to identical plus changed, 1 + 1; the added
// function counts under only in NEW. It holds for runs that may pair by name.
const std::string summary_by_names =
    "identical: 1\n"
    "changed: 1\n"
    "only in OLD: 0\n"
    "only in NEW: 1\n"
    "import stubs: 0\n"
    "round 1 (equal code and text): 1 pairs, 1 identical, 0 changed\n"
    "round 2 (equal name): 1 pairs, 0 identical, 1 changed\n"
    "round 3 (equal text): 0 pairs, 0 identical, 0 changed\n"
    "round 4 (neighbours): 0 pairs, 0 identical, 0 changed\n"
    "round 5 (similar blocks): 0 pairs, 0 identical, 0 changed\n"
    "round 6 (runs of equal texts): 0 pairs, 0 identical, 0 changed\n"
    "round 7 (twins of equal text): 0 pairs, 0 identical, 0 changed\n"
    "\n";

TEST(Diff, PlainReportNamesEveryFunctionOnce) {
  const test::command_result result = run_qtrell({"diff", old_db, new_db});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");  // no progress: standard error is no terminal here
  // Every line has eleven fields. For the added function the old start, the old name and the six
  // fields that describe a pair are dashes. In 2/3/3 the last two numbers are the blocks of each
  // side, as in the JSON form. The line feed in the new name is written as \x0a, which keeps one
  // function to a line.
  EXPECT_EQ(result.out, summary_by_names +
                            "changed 00401000 00401000 2 0.500 differ instructions 2/3/3 1.00 main main\n"
                            "identical 00402000 00403000 1 1.000 equal - 1/1/1 0.99 helper helper\n"
                            "only-new - 00404000 - - - - - - - new\\x0aline\n");
}

// main falls through rounds 2 to 4 and is paired in round 5, by similar blocks. Its similarity
// stays 0.500, but the number before the names is now 0.94 instead of 1.00.
TEST(Diff, WithoutNamesTheEditedFunctionIsPairedByItsBlocks) {
  const test::command_result result = run_qtrell({"diff", old_db, new_db, "--ignore-names"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("round 2 (equal name): 0 pairs"), std::string::npos) << result.out;
  // The line feed at the front ties the match to the start of a line.
  EXPECT_NE(result.out.find("\nchanged 00401000 00401000 5 0.500 differ instructions 2/3/3 0.94 main main\n"), std::string::npos)
      << result.out;
}

// Names are ignored again, so main cannot be paired by its name. The pair that round 5 made at
// 0.500 is not made at 0.6, and main appears twice: once as only in OLD, once as only in NEW.
TEST(Diff, AboveTheThresholdOnly) {
  const test::command_result result = run_qtrell({"diff", old_db, new_db, "--ignore-names", "--threshold", "0.6"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("\nonly-old 00401000 - - - - - - - main -\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\nonly-new - 00401000 - - - - - - - main\n"), std::string::npos) << result.out;
}

TEST(Diff, BuildAgainstItselfIsAllIdentical) {
  const test::command_result result = run_qtrell({"diff", old_db, old_db});
  ASSERT_EQ(result.status, 0) << result.err;
  // Just the first four lines are compared; which round finds the pairs is left open.
  EXPECT_TRUE(result.out.starts_with("identical: 2\nchanged: 0\nonly in OLD: 0\nonly in NEW: 0\n")) << result.out;
}

// --base moves both images, as it moves one for the other commands.
TEST(Diff, BaseLoadsBothBuildsThere) {
  const std::string binary = std::string(QTRELL_TEST_DATA_DIR) + "/loader/imports64.exe";
  // A function 0x1000 bytes into the image must show up at 20001000 on both sides.
  const test::command_result result = run_qtrell({"diff", binary, binary, "--base", "0x20000000"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("\nidentical 20001000 20001000 1 1.000 equal "), std::string::npos) << result.out;
  // The space matters: 20001000 also contains 1000, but no field of the report may begin with it.
  EXPECT_EQ(result.out.find(" 1000"), std::string::npos) << result.out;
}

using test::json_lines;

// The same functions in the same order as the plain report, but with keys left out or null where
// the text has dashes.
TEST(Diff, JsonLinesGiveTheSummaryThenOneObjectPerFunction) {
  const test::command_result result = run_qtrell({"diff", old_db, new_db, "--json"});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<nlohmann::json> objects = json_lines(result.out);
  // The summary and three functions. An ASSERT, because indexing a shorter vector below would be
  // undefined.
  ASSERT_EQ(objects.size(), 4u) << result.out;

  EXPECT_EQ(objects[0]["kind"], "summary");
  EXPECT_EQ(objects[0]["identical"], 1);
  EXPECT_EQ(objects[0]["changed"], 1);
  EXPECT_EQ(objects[0]["only_old"], 0);
  EXPECT_EQ(objects[0]["only_new"], 1);
  // The array counts from 0, so index 1 is round 2, the one that paired main.
  EXPECT_EQ(objects[0]["rounds"][1]["changed"], 1);

  EXPECT_EQ(objects[1]["kind"], "changed");
  EXPECT_EQ(objects[1]["old"]["name"], "main");
  EXPECT_EQ(objects[1]["round"], 2);
  // 0.5 has an exact binary form, so comparing for equality is sound here.
  EXPECT_EQ(objects[1]["similarity"], 0.5);
  EXPECT_EQ(objects[1]["code_crc_equal"], false);
  EXPECT_EQ(objects[1]["change"], "instructions");  // as many blocks on each side
  EXPECT_EQ(objects[1]["old"]["blocks"], 3);
  EXPECT_EQ(objects[1]["new"]["blocks"], 3);
  EXPECT_EQ(objects[1]["old"]["instructions"], 7);

  EXPECT_EQ(objects[2]["kind"], "identical");
  // helper moved from 00402000 to 00403000 and is still identical: a new address alone is no
  // change.
  EXPECT_EQ(objects[2]["new"]["start"], "00403000");
  EXPECT_EQ(objects[2]["text_digest_equal"], true);
  EXPECT_EQ(objects[2]["exact_text_equal"], true);
  // The key is absent, not empty, when there is nothing to describe.
  EXPECT_FALSE(objects[2].contains("change"));

  EXPECT_EQ(objects[3]["kind"], "only_new");
  // The missing side is null, while round is left out altogether.
  EXPECT_TRUE(objects[3]["old"].is_null());
  EXPECT_EQ(objects[3]["new"]["name"], "new\nline");  // JSON's own escape, not the listing's
  EXPECT_FALSE(objects[3].contains("round"));
}

// --only and --sort choose the lines after the summary, which counts all.
TEST(Diff, OnlyAndSortChooseTheLinesShown) {
  // lone selects functions without a partner. OLD has none, so one line is left, under a summary
  // that still counts the pairs.
  const test::command_result lone = run_qtrell({"diff", old_db, new_db, "--only", "lone"});
  ASSERT_EQ(lone.status, 0) << lone.err;
  EXPECT_EQ(lone.out, summary_by_names + "only-new - 00404000 - - - - - - - new\\x0aline\n");
  // The lowest similarity comes first, so the edited main leads; a function without a pair has no
  // similarity and goes last.
  const test::command_result sorted = run_qtrell({"diff", old_db, new_db, "--sort", "similarity", "--json"});
  ASSERT_EQ(sorted.status, 0) << sorted.err;
  const std::vector<nlohmann::json> objects = json_lines(sorted.out);
  ASSERT_EQ(objects.size(), 4u) << sorted.out;
  EXPECT_EQ(objects[1]["similarity"], 0.5);
  EXPECT_EQ(objects[2]["similarity"], 1.0);
  EXPECT_EQ(objects[3]["kind"], "only_new");
}

// A field's offset moved (mov eax, [edi+3B8h] became [edi+3C8h]): the text
// digest is equal, the instructions are not. A PLT stub moved and pushes
// another relocation index: it is a stub pair of its import, not a change.
TEST(Diff, NumbersAndStubsAreToldApart) {
  const std::string old_file = cli_data("offset_and_stub.json");
  const std::string new_file = cli_data("offset_and_stub_moved.json");
  const test::command_result plain = run_qtrell({"diff", old_file, new_file});
  ASSERT_EQ(plain.status, 0) << plain.err;
  // The similarity is 1.000 although the one block counts as 0 of 1/1: the text digest leaves the
  // number out, the block comparison does not. text-only goes with text_digest_equal true and
  // exact_text_equal false in the JSON form below.
  EXPECT_NE(plain.out.find("\nchanged 00401000 00401000 2 1.000 text-only numbers 0/1/1 1.00 get_field get_field\n"),
            std::string::npos)
      << plain.out;
  // Round 0 stands for a pair made outside the seven rounds.
  EXPECT_NE(plain.out.find("\nstub 00403000 00403010 0 "), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("\nimport stubs: 1\n"), std::string::npos) << plain.out;

  const test::command_result json = run_qtrell({"diff", old_file, new_file, "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const std::vector<nlohmann::json> objects = json_lines(json.out);
  ASSERT_EQ(objects.size(), 4u) << json.out;
  // One stub and one changed function: the moved stub, 00403000 to 00403010, is not counted as
  // changed as well.
  EXPECT_EQ(objects[0]["stub"], 1);
  EXPECT_EQ(objects[0]["changed"], 1);
  EXPECT_EQ(objects[1]["kind"], "changed");
  EXPECT_EQ(objects[1]["change"], "numbers");
  EXPECT_EQ(objects[1]["text_digest_equal"], true);
  EXPECT_EQ(objects[1]["exact_text_equal"], false);
  EXPECT_EQ(objects[2]["kind"], "stub");
  // A stub pair names the import both stubs lead to.
  EXPECT_EQ(objects[2]["import"], "puts");
  EXPECT_EQ(objects[2]["round"], 0);
  EXPECT_EQ(objects[3]["kind"], "identical");
}

// Each form of the report, on standard output or into --output's file,
// which is then the only file in its folder; --json is --format json. The
// commands of the HTML page's links draw into the report's folder,
// wherever it is.
TEST(Diff, EveryFormGoesToStandardOutputOrTheOutputFile) {
  // begins is how the report starts in that form, enough to tell the four apart.
  const struct {
    const char* form;
    const char* begins;
  } forms[] = {{"text", "identical: 1\n"},
               {"json", "{\"kind\":\"summary\""},
               {"markdown", "## qtrell diff "},
               {"html", "<!DOCTYPE html>\n"}};
  for (const auto& f : forms) {
    SCOPED_TRACE(f.form);
    const test::command_result shown = run_qtrell({"diff", old_db, new_db, "--format", f.form});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_TRUE(shown.out.starts_with(f.begins)) << shown.out;
    // A new folder for each form, so the count of files at the end of the round is about this form
    // alone.
    const test::scoped_directory dir;
    const std::string output = dir.file("report");
    // The same report again, now into a file; standard output must then stay empty.
    const test::command_result written = run_qtrell({"diff", old_db, new_db, "--format", f.form, "--output", output});
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(written.out, "");
    const std::string report = test::read_file(output);
    // The HTML page holds the folder its links' commands draw into, "." on standard output and the
    // report's own folder in a file, so the two cannot be equal. std::string makes this compare
    // the characters; two const char pointers would be compared by address.
    if (f.form != std::string("html")) {
      EXPECT_EQ(report, shown.out);
    } else {
      EXPECT_TRUE(report.starts_with(f.begins)) << report;
      EXPECT_NE(shown.out.find("--view ."), std::string::npos) << shown.out;
      EXPECT_NE(report.find("--view " + dir.path()), std::string::npos) << report;
    }
    // The {} is the end iterator, so the distance is the number of entries in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no file but the report";
  }
  EXPECT_EQ(run_qtrell({"diff", old_db, new_db, "--json"}).out,
            run_qtrell({"diff", old_db, new_db, "--format", "json"}).out);
}

// An output that cannot be written is refused before either build is
// analysed, and leaves nothing behind; so does a report whose build
// cannot be loaded.
TEST(Diff, AReportThatCannotBeWrittenLeavesNothing) {
  const test::scoped_directory dir;
  // The folder's own path is given as the output file, which no write can open.
  const test::command_result into_folder = run_qtrell({"diff", old_db, new_db, "--output", dir.path()});
  test::expect_usage_error(into_folder, dir.path() + ": cannot write: ");
  const std::string output = dir.file("report.html");
  // Here the output could be written and NEW is at fault, so a file created too early would be
  // left in the folder.
  const test::command_result bad_build =
      run_qtrell({"diff", old_db, cli_data("not_json.json"), "--format", "html", "--output", output});
  test::expect_usage_error(bad_build, "not_json.json");
  // Checked once for both refusals, as they share the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0) << "nothing left";
}

// A write that fails halfway (a file size limit of 2 KiB against a page
// of 5) keeps the file that was there and leaves no other; a full
// standard output is one line too.
TEST(Diff, AFailedWriteKeepsTheFileThatWasThere) {
  const test::scoped_directory dir;
  const std::string output = dir.file("report.html");
  // The temporary stream is closed at the end of this statement, so "old" is on disk before the
  // command starts.
  std::ofstream(output) << "old";
  // ulimit -f counts blocks of 512 bytes, so 4 allows 2048. A write past the limit raises SIGXFSZ,
  // which would kill the program; ignored in the shell, it stays ignored in the program started
  // from it, and the write fails with "File too large" instead.
  const test::command_result limited =
      run_qtrell({"diff", old_db, new_db, "--format", "html", "--output", output},
                 {.standard_output = "", .shell_setup = "ulimit -f 4\ntrap '' XFSZ"});
  EXPECT_EQ(limited.status, 2);
  EXPECT_EQ(limited.err, "qtrell: " + output + ": cannot write: File too large\n");
  EXPECT_EQ(test::read_file(output), "old");
  // One entry, the old report itself.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary file left";

  // On Linux each write to /dev/full fails with "No space left on device", so this needs no disk
  // to be filled.
  const test::command_result full =
      run_qtrell({"diff", old_db, new_db, "--format", "html"}, {.standard_output = "/dev/full", .shell_setup = ""});
  EXPECT_EQ(full.status, 2);
  EXPECT_EQ(full.err, "qtrell: cannot write to standard output: No space left on device\n");
}

// name becomes part of the test's name, and fragment is text the error must contain, such as the
// option or file at fault.
struct refusal_case {
  const char* name;
  std::vector<std::string> arguments;
  std::string fragment;
};

// Keeps a failing case readable; GoogleTest finds this overload because it stands in the same
// namespace as the type.
void PrintTo(const refusal_case& c, std::ostream* out) { *out << c.name; }

class DiffRefusal : public testing::TestWithParam<refusal_case> {};

TEST_P(DiffRefusal, IsOneLineAndExitTwo) {
  const test::command_result result = run_qtrell(GetParam().arguments);
  test::expect_usage_error(result, GetParam().fragment);
}

// Each row breaks one thing in an otherwise usable command line. Some refused values look
// plausible: stub is a kind of line in the report but no choice for --only, and name is a field
// but no order for --sort. The two /nonexistent rows differ in the side they test, one the output
// and one an input.
INSTANTIATE_TEST_SUITE_P(
    Arguments, DiffRefusal,
    testing::Values(refusal_case{"new_missing", {"diff", old_db}, "NEW"},
                    refusal_case{"old_not_json", {"diff", cli_data("not_json.json"), new_db}, "not_json.json"},
                    refusal_case{"new_not_json", {"diff", old_db, cli_data("not_json.json")}, "not_json.json"},
                    refusal_case{"threshold_above_one", {"diff", old_db, new_db, "--threshold", "1.5"}, "--threshold"},
                    refusal_case{"unknown_order", {"diff", old_db, new_db, "--sort", "name"}, "--sort"},
                    refusal_case{"unknown_kind", {"diff", old_db, new_db, "--only", "stub"}, "--only"},
                    refusal_case{"unknown_format", {"diff", old_db, new_db, "--format", "pdf"}, "--format"},
                    refusal_case{"json_and_format", {"diff", old_db, new_db, "--json", "--format", "html"}, "--json"},
                    refusal_case{"view_all_without_output", {"diff", old_db, new_db, "--view-all", "pages"},
                                 "--view-all requires --output"},
                    refusal_case{"output_in_no_folder",
                                 {"diff", old_db, new_db, "--output", "/nonexistent/report.html"},
                                 "/nonexistent/report.html: cannot write"},
                    refusal_case{"new_absent", {"diff", old_db, "/nonexistent/new.json"}, "/nonexistent/new.json"}),
    test::case_name{});

// As graph and fingerprint do, a name that two functions of a build share
// chooses neither: the starts are listed, and nothing is drawn.
TEST(DiffView, RefusesANameTwoFunctionsShare) {
  const test::scoped_directory dir;
  nlohmann::json db = nlohmann::json::parse(test::read_file(old_db));
  // main and helper both become twin, at 0x00401000 and 0x00402000, the two starts the message
  // must list.
  for (auto& function : db["functions"]) function["name"] = "twin";
  const std::string twins = dir.file("twins.json");
  std::ofstream(twins) << db.dump();
  // The doubled name is tried on each side. The other build has no twin at all, and the message
  // must still speak of the build that has two.
  for (const auto& [old_path, new_path, build] : {std::tuple{twins, old_db, "OLD"}, std::tuple{old_db, twins, "NEW"}}) {
    const test::command_result result =
        run_qtrell({"diff", old_path, new_path, "--function", "twin", "--view", dir.file("view")});
    EXPECT_EQ(result.status, 2) << build;
    // Starting from a std::string lets + join the texts; build is a plain character pointer.
    EXPECT_EQ(result.err, std::string("qtrell: 2 functions are named twin in ") + build +
                              ", at 0x00401000, 0x00402000; the pair to view needs a name that one function of each "
                              "build has\n");
    EXPECT_EQ(result.out, "");
    // Both rounds name the same folder, so it must not appear in either.
    EXPECT_FALSE(std::filesystem::exists(dir.file("view"))) << "nothing drawn";
  }
}

}  // namespace
