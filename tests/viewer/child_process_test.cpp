// Work in a child process: its success, its own failure line, and a crash
// that becomes one line instead of taking the caller down.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "viewer/child_process.h"

namespace viewer {
namespace {

TEST(ChildProcess, ReportsSuccessFailureAndCrash) {
  EXPECT_TRUE(running_child([] { return std::string(); }).wait().ok);

  const child_result failed = running_child([] {
    std::fputs("noise the child printed\n", stderr);
    return std::string("the layout failed");
  }).wait();
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.message, "the layout failed");

  const child_result crashed = running_child([]() -> std::string {
    std::signal(SIGSEGV, SIG_DFL);
    std::raise(SIGSEGV);
    return "";
  }).wait();
  EXPECT_FALSE(crashed.ok);
  EXPECT_EQ(crashed.message.rfind("Graphviz crashed (", 0), 0U) << crashed.message;

  const child_result out_of_memory = running_child([]() -> std::string {
    std::fputs("out of memory\n", stderr);
    std::_Exit(1);
  }).wait();
  EXPECT_EQ(out_of_memory.message, "Graphviz ended with status 1: out of memory");
}

}  // namespace
}  // namespace viewer
