/*
 * Runs the graph-easy program on a file through the shell and turns the outcome into a gtest
 * result. The command's error output is collected through a pipe, and that text and the exit
 * status decide together. A missing program counts as a failure, not as a skipped check.
 */
#include "tests/graph/graph_easy.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace test {

namespace {

bool graph_easy_installed() { return std::system("command -v graph-easy >/dev/null 2>&1") == 0; }

std::string quoted_for_shell(const std::string& text) {
  std::string quoted = "'";
  // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote and
  // opens them again: a'b becomes 'a'\''b'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

testing::AssertionResult graph_easy_accepts(const std::string& path) {
  if (!graph_easy_installed()) {
    return testing::AssertionFailure()
           << "graph-easy is not installed (apt-get install libgraph-easy-perl)";
  }
  // Only its complaints come through the pipe; the translation is dropped.
  const std::string command =
      "graph-easy --from=vcg --as=dot " + quoted_for_shell(path) + " 2>&1 >/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return testing::AssertionFailure() << "cannot run: " << command;
  std::string complaints;
  std::array<char, 512> chunk;
  for (std::size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0;) {
    complaints.append(chunk.data(), got);
  }
  const int status = pclose(pipe);
  // Either sign is enough: a warning printed with exit status 0 fails too.
  if (status != 0 || !complaints.empty()) {
    return testing::AssertionFailure()
           << "graph-easy refused " << path << " (exit status "
           << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << "): " << complaints;
  }
  return testing::AssertionSuccess();
}

}  // namespace test
