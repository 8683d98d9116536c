// Outputs on a file system that fills up or is read-only: every command
// says it failed, and leaves nothing under the name asked for (nor a
// temporary file beside it).
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <regex>

#include "tests/cli/run_qtrell.h"
#include "tests/support/case_name.h"
#include "tests/support/sample_pe.h"
#include "tests/support/small_mount.h"
#include "tests/support/temp_path.h"
#include "tests/support/test_host.h"

namespace {

using test::run_qtrell;

constexpr std::size_t MOUNT_BYTES = std::size_t{64} * 1024;

// A graph whose every output is larger than the page left free.
std::string large_gdl() {
  std::string label;
  for (int i = 0; i < 400; ++i) label += "\\f73" + std::to_string(0x401000 + i) + " \\f32mov     \\f56eax, \\f56ebx\\n";
  return "graph: { title: \"t\" node: { title: \"a\" label: \"" + label + "\" } node: { title: \"b\" } "
         "edge: { sourcename: \"a\" targetname: \"b\" color: red } }\n";
}

struct full_case {
  const char* name;
  std::vector<std::string> arguments;  // {in} the input GDL file, {out} the output in the mount
  const char* output;                  // the output's name
  int status;
  std::size_t room;                    // bytes left free: none, or a page of a longer file, which is cut short
};

void PrintTo(const full_case& c, std::ostream* out) { *out << c.name; }

class FullDisk : public testing::TestWithParam<full_case> {};

TEST_P(FullDisk, IsAFailureAndLeavesNoFile) {
  const full_case& c = GetParam();
  const test::small_mount mount(MOUNT_BYTES, test::small_mount::kind::writable);
  QTRELL_SKIP_WITHOUT_MOUNT(mount);
  const test::scoped_directory inputs;
  std::ofstream(inputs.file("in.gdl"), std::ios::binary) << large_gdl();
  const std::string output = mount.file(std::string("dir/") + c.output);
  std::vector<std::string> arguments = c.arguments;
  for (std::string& word : arguments) word = word == "{in}" ? inputs.file("in.gdl") : word == "{out}" ? output : word;
  mount.fill_leaving(c.room);

  const test::command_result result = run_qtrell(arguments);
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.err, "qtrell: " + output + ": cannot write: No space left on device\n");
  EXPECT_EQ(mount.names_in("dir"), std::vector<std::string>{}) << "nothing under the name, no temporary file";
}

INSTANTIATE_TEST_SUITE_P(
    Commands, FullDisk,
    testing::Values(full_case{"graph", {"graph", test::cli_data("two_functions.json"), "--output", "{out}"}, "g.gdl", 1, 0},
                    full_case{"export", {"export", test::cli_data("two_functions.json"), "--output", "{out}"}, "e.json", 2, 0},
                    full_case{"render_dot", {"render", "{in}", "-o", "{out}"}, "r.dot", 2, 4096},
                    full_case{"render_json", {"render", "{in}", "-o", "{out}"}, "r.json", 2, 4096},
                    full_case{"render_svg", {"render", "{in}", "-o", "{out}"}, "r.svg", 2, 4096}),
    test::case_name{});

// Without --output the host names a new temporary file: on a full disk
// that goes too, and nothing is printed.
TEST(GraphOnAFullTemporaryFolder, LeavesNoTemporaryFile) {
  const test::small_mount mount(MOUNT_BYTES, test::small_mount::kind::writable);
  QTRELL_SKIP_WITHOUT_MOUNT(mount);
  mount.fill_leaving(0);
  const test::command_result result = run_qtrell(
      {"graph", test::cli_data("two_functions.json")}, {.standard_output = "", .shell_setup = "TMPDIR=" + mount.file("dir") + "; export TMPDIR"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(result.err.ends_with(": cannot write: No space left on device\n")) << result.err;
  EXPECT_EQ(mount.names_in("dir"), std::vector<std::string>{});
}

struct summary {
  std::size_t functions = 0, drawn = 0, declined = 0, failed = 0;
};

summary summary_of(const std::string& err) {
  std::smatch found;
  if (!std::regex_search(err, found, std::regex("qtrell: (\\d+) functions: (\\d+) drawn, (\\d+) declined, (\\d+) failed, in"))) {
    ADD_FAILURE() << "no summary in: " << err;
    return {};
  }
  return {std::stoul(found[1]), std::stoul(found[2]), std::stoul(found[3]), std::stoul(found[4])};
}

// The sample's graphs fill 64 KB after a few functions: the others fail,
// the count says so, and every file left is whole.
TEST(GraphAllOnAFullDisk, CountsTheFilesNotWrittenAsFailed) {
  QTRELL_SKIP_WITHOUT_SAMPLE_PE();
  const test::small_mount mount(MOUNT_BYTES, test::small_mount::kind::writable);
  QTRELL_SKIP_WITHOUT_MOUNT(mount);
  const test::command_result result = run_qtrell({"graph", test::sample_pe, "--all", "--output-dir", mount.file("dir")});
  EXPECT_EQ(result.status, 1);
  const summary counts = summary_of(result.err);
  EXPECT_GT(counts.failed, 0U);
  EXPECT_EQ(counts.drawn + counts.failed, counts.functions);
  const std::vector<std::string> names = mount.names_in("dir");
  EXPECT_EQ(names.size(), counts.drawn) << "only the graphs drawn";
  for (const std::string& name : names) {
    EXPECT_TRUE(name.ends_with(".gdl")) << name;
    EXPECT_TRUE(test::read_file(mount.file("dir/" + name)).ends_with("}\n")) << name << " is whole";
  }
  EXPECT_NE(result.err.find(": cannot write: No space left on device\n"), std::string::npos) << result.err;
}

TEST(GraphAllIntoAReadOnlyFolder, FailsEveryFunction) {
  const test::small_mount mount(MOUNT_BYTES, test::small_mount::kind::read_only);
  QTRELL_SKIP_WITHOUT_MOUNT(mount);
  const test::command_result result =
      run_qtrell({"graph", test::cli_data("two_functions.json"), "--all", "--output-dir", mount.file("dir")});
  EXPECT_EQ(result.status, 1);
  const std::string prefix = "qtrell: " + mount.file("dir/");
  EXPECT_EQ(result.err, prefix + "00401000-main.gdl: cannot write: Read-only file system\n" + prefix +
                            "00402000-helper.gdl: cannot write: Read-only file system\n"
                            "qtrell: 2 functions: 0 drawn, 0 declined, 2 failed, in " + mount.file("dir") + "\n");
}

}  // namespace
