// --help and --version of qtrell and its commands.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/cli/run_qtrell.h"
#include "tests/support/case_name.h"

namespace {

// Runs qtrell once for each table entry and once with --version, and checks the exit status and
// the text it prints. Each help_case feeds the one parameterized test, which wants status 0,
// nothing on standard error and every listed fragment in the output. A new command is therefore
// covered by a new entry in the table, not by a new test. The version test matches the whole
// output against a pattern instead.
struct help_case {
  const char* name;
  std::vector<std::string> arguments;
  // Fragments are searched for one by one, so their order in the help does not matter, and a short
  // one such as "no" passes wherever it occurs.
  std::vector<std::string> mentions;
};

// Failures name the case rather than dump its bytes.
void PrintTo(const help_case& c, std::ostream* out) { *out << c.name; }

class Help : public testing::TestWithParam<help_case> {};

TEST_P(Help, ShowsEveryOptionOnStandardOutput) {
  const test::command_result result = test::run_qtrell(GetParam().arguments);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  for (const std::string& mention : GetParam().mentions) {
    // EXPECT rather than ASSERT keeps the loop going, so one run reports each missing fragment.
    EXPECT_NE(result.out.find(mention), std::string::npos) << mention << "\n" << result.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, Help,
    testing::Values(
        help_case{"qtrell", {"--help"}, {"Usage: qtrell", "graph", "fingerprint", "--version"}},
        help_case{"graph",
                  {"graph", "--help"},
                  {"DATABASE", "--address", "--function", "--output", "--set FIELD=VALUE", "--cancel",
                   "--interactive", "Edge Type", "manhattan", "splines", "Layout Algorithm", "minbackward",
                   "mindepthslow", "maxdepthslow", "Enable Finetuning", "Strip Comments", "yes", "no",
                   "Layout Downfactor", "X-Line Space", "X-Node Space", "Exit status"}},
        help_case{"fingerprint",
                  {"fingerprint", "--help"},
                  {"DATABASE", "--address", "--function", "--demangle", "--json", "Exit status"}},
        help_case{"functions", {"functions", "--help"}, {"DATABASE", "--base", "--demangle", "--json", "Exit status"}},
        help_case{"export", {"export", "--help"}, {"DATABASE", "--output", "Exit status"}},
        help_case{"diff",
                  {"diff", "--help"},
                  {"OLD", "NEW", "--ignore-names", "--threshold", "=0.5", "--view", "Exit status"}},
        help_case{"render", {"render", "--help"}, {"--output", "--title", "--max-blocks", "=1600", "Exit status"}},
        help_case{"serve", {"serve", "--help"}, {"--port", "--bind", "--open", "--max-blocks", "Exit status"}}),
    test::case_name{});

// The commit is there in a build from a git checkout only.
TEST(Version, IsOneLine) {
  const test::command_result result = test::run_qtrell({"--version"});
  EXPECT_EQ(result.status, 0);
  // The whole output has to match, so a second line or a missing final newline fails: "qtrell
  // 1.2.3\n" and "qtrell 1.2.3 (commit 0af3)\n" both pass.
  EXPECT_TRUE(testing::internal::RE::FullMatch(
      result.out, "qtrell [0-9]+\\.[0-9]+\\.[0-9]+( \\(commit [0-9a-f][0-9a-f]*\\))?\n"))
      << result.out;
}

}  // namespace
