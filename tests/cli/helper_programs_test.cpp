// qtrell runs the programs that come with it from its own folder; one that
// is missing is one line, not a hang or a crash.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include "tests/cli/run_qtrell.h"
#include "tests/support/temp_path.h"
#include "tests/support/test_host.h"

namespace {

TEST(HelperPrograms, ServeWithoutQtrellServeBesideItIsOneLine) {
  const test::scoped_directory dir;
  // qtrell alone in a folder of its own: a hard link where the file system
  // allows one, else a copy.
  const std::string lone = dir.file("qtrell");
  std::error_code not_linked;
  std::filesystem::create_hard_link(QTRELL_EXE, lone, not_linked);
  if (not_linked) std::filesystem::copy_file(QTRELL_EXE, lone);
  const std::string out = dir.file("out"), err = dir.file("err");
  // The time limit only ends a run that would serve instead.
  const std::string command = "timeout 60 '" + lone + "' serve '" + test::cli_data("two_functions.json") +
                              "' --port 0 >'" + out + "' 2>'" + err + "' </dev/null";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(test::read_file(out), "");
  EXPECT_EQ(test::read_file(err), "qtrell: cannot run " + dir.file("qtrell-serve") + ": No such file or directory\n");
}

}  // namespace
