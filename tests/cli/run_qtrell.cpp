/*
 * Starts qtrell as a child process, waits for it to end and returns its exit status with what it
 * wrote. Output goes to files in a scoped directory instead of pipes, so a child that prints a lot
 * cannot block on a full pipe while the parent waits. The files are read only after the wait,
 * while that directory object is still alive.
 */
#include "tests/cli/run_qtrell.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/test_host.h"

extern char** environ;

namespace test {

command_result run_qtrell(const std::vector<std::string>& arguments) { return run_qtrell(arguments, {}); }

command_result run_qtrell(const std::vector<std::string>& arguments, const run_surroundings& surroundings) {
  const scoped_directory captured;
  const std::string out_path = surroundings.standard_output.empty() ? captured.file("out") : surroundings.standard_output;
  const std::string err_path = captured.file("err");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);

  std::vector<std::string> words = {QTRELL_EXE};
  if (!surroundings.shell_setup.empty()) {
    // qtrell and its arguments reach the shell as $0 and $@, each word as it is.
    words = {"/bin/sh", "-c", surroundings.shell_setup + "\nexec \"$0\" \"$@\"", QTRELL_EXE};
  }
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into the strings of words, so words must not change from here until the spawn; the
  // null pointer added after the loop ends the list.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  command_result result;
  pid_t child = 0;
  if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int wait_status = 0;
    // A failed spawn or a child ended by a signal leaves status at -1.
    if (waitpid(child, &wait_status, 0) == child && WIFEXITED(wait_status)) {
      result.status = WEXITSTATUS(wait_status);
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  if (surroundings.standard_output.empty()) result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

std::string cli_data(const std::string& name) {
  return std::string(QTRELL_TEST_DATA_DIR) + "/cli/" + name;
}

void expect_usage_error(const command_result& result, std::string_view fragment) {
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(result.err.starts_with("qtrell: ")) << result.err;
  EXPECT_TRUE(result.err.ends_with("\n")) << result.err;
  // The first line feed must also be the last byte, which means exactly one line. For empty text
  // both sides are npos, so the checks above are what reject it.
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
  EXPECT_NE(result.err.find(fragment), std::string::npos) << result.err;
}

}  // namespace test
