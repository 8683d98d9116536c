// A layout that takes too long, and a command stopped while it draws: the
// drawing process is ended, the faster layout tried, and nothing is left
// behind. A stand-in drawing program that never finishes (or finishes only
// the faster layout) stands for a slow Graphviz, so that nothing here
// depends on how fast the machine is.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "tests/support/case_name.h"
#include "tests/support/temp_path.h"
#include "tests/support/test_host.h"
#include "viewer/gdl_reader.h"
#include "viewer/picture.h"

namespace viewer {
namespace {

namespace fs = std::filesystem;

// Its arguments: FORMAT SUFFIX OUTPUT TITLE. It writes its pid beside the
// output, makes the temporary file, and sleeps; with `fast_draws`, the
// faster layout (nslimit in its graph) is drawn at once.
std::string stand_in_program(const test::scoped_directory& dir, bool fast_draws) {
  const std::string path = dir.file("draw.sh");
  std::ofstream(path) << "#!/bin/sh\n"
                      << "echo $$ > \"$3.pid\"\n"
                      << (fast_draws ? "if grep -q nslimit; then printf '<svg/>' > \"$3$2\" && mv \"$3$2\" \"$3\" && exit 0; fi\n" : "")
                      << ": > \"$3$2\"\n"
                      << "exec sleep 600\n";
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

bool process_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

pid_t pid_in(const std::string& path) {
  std::ifstream in(path);
  pid_t pid = 0;
  in >> pid;
  return pid;
}

struct limit_case {
  const char* name;
  bool fast_draws;
  // Never reached by a layout that never ends; far beyond what the faster
  // stand-in needs (a shell, grep and mv) where it must draw.
  std::chrono::milliseconds limit;
  picture_status status;
  std::string message;  // after the output's path
};

void PrintTo(const limit_case& c, std::ostream* out) { *out << c.name; }

class LayoutLimit : public testing::TestWithParam<limit_case> {};

TEST_P(LayoutLimit, EndsTheLayoutAndTriesTheFasterOne) {
  const limit_case& c = GetParam();
  const test::scoped_directory dir;
  ::setenv("QTRELL_DRAW_PROGRAM", stand_in_program(dir, c.fast_draws).c_str(), 1);
  const read_result read = read_gdl("graph: { node: { title: \"a\" } }", "test.gdl");
  ASSERT_TRUE(read.graph);
  picture_request request;
  request.output_path = dir.file("out.svg");
  request.layout_limit = c.limit;
  const picture_outcome outcome = start_picture(*read.graph, request).finish();
  ::setenv("QTRELL_DRAW_PROGRAM", QTRELL_DRAW_EXE, 1);
  EXPECT_EQ(outcome.status, c.status);
  EXPECT_EQ(outcome.message, request.output_path + ": " + c.message);
  EXPECT_TRUE(process_gone(pid_in(dir.file("out.svg.pid")))) << "the drawing process was ended";
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.file(""))) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  const std::vector<std::string> expected =
      c.status == picture_status::written ? std::vector<std::string>{"draw.sh", "out.svg", "out.svg.pid"}
                                          : std::vector<std::string>{"draw.sh", "out.svg.pid"};
  EXPECT_EQ(left, expected) << "no temporary file left";
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, LayoutLimit,
    testing::Values(limit_case{"faster_layout_drawn", true, std::chrono::seconds(2), picture_status::written,
                               "laid out with Graphviz's faster settings: the full layout took longer than 2 s "
                               "(--layout-seconds to wait longer)"},
                    limit_case{"neither_drawn", false, std::chrono::milliseconds(200), picture_status::failed,
                               "not laid out: Graphviz took longer than 0.2 s, even with its faster settings; add "
                               "--layout-seconds to wait longer, or write .dot or .json for the blocks"}),
    test::case_name{});

// SIGTERM to render while it draws: its drawing process ends with it, and
// the half-written file goes.
TEST(StoppedRender, TakesItsDrawingProcessAlong) {
  const test::scoped_directory dir;
  std::ofstream(dir.file("g.gdl")) << "graph: { node: { title: \"a\" } }";
  const std::string program = stand_in_program(dir, false);
  const std::string output = dir.file("out.svg");
  const pid_t render = ::fork();
  if (render == 0) {
    ::setenv("QTRELL_DRAW_PROGRAM", program.c_str(), 1);
    ::execl(QTRELL_EXE, QTRELL_EXE, "render", dir.file("g.gdl").c_str(), "-o", output.c_str(), "--layout-seconds", "600",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(render, 0);
  // The drawing process says who it is once it runs; waited for, not timed.
  pid_t drawing = 0;
  for (int tries = 0; tries < 3000 && drawing == 0; ++tries) {
    drawing = pid_in(output + ".pid");
    if (drawing == 0) ::usleep(10000);
  }
  ASSERT_GT(drawing, 0) << "the drawing process never started";
  ::kill(render, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(render, &status, 0), render);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "stopped as the signal stops it";
  EXPECT_TRUE(process_gone(drawing)) << "the drawing process went with it";
  if (!process_gone(drawing)) ::kill(drawing, SIGKILL);
  bool part_left = false;
  for (const auto& entry : fs::directory_iterator(dir.file(""))) part_left |= entry.path().filename().string().starts_with("out.svg.part");
  EXPECT_FALSE(part_left) << "the half-written file is gone";
  EXPECT_FALSE(fs::exists(output));
}

}  // namespace
}  // namespace viewer
