// Runs a command with its output thrown away and prints what it cost, as
// "wall_us cpu_us peak_kb": the wall time, the user and system time of the
// command, and its peak resident memory, from the kernel's own accounting
// (wait4), to the microsecond. With --repeat N it runs the command N times
// in a row and prints the median wall time and the median CPU time (user
// and system) of one run in microseconds, "wall_us cpu_us": start-up costs
// less than a clock's noise once.
//
// Usage: measured_run [--repeat N] COMMAND [ARGUMENT...]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct cost {
  long long wall_us = 0;
  long long cpu_us = 0;
  long peak_kb = 0;
};

long long microseconds(const timeval& t) { return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_usec; }

// One run of argv; exits with a message when it cannot start or fails.
cost run_once(char** argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  const int failed = posix_spawnp(&child, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    std::fprintf(stderr, "measured_run: cannot start %s\n", argv[0]);
    std::exit(2);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "measured_run: %s failed\n", argv[0]);
    std::exit(2);
  }
  const auto wall = std::chrono::steady_clock::now() - start;
  return {.wall_us = std::chrono::duration_cast<std::chrono::microseconds>(wall).count(),
          .cpu_us = microseconds(usage.ru_utime) + microseconds(usage.ru_stime),
          .peak_kb = usage.ru_maxrss};
}

long long median(std::vector<long long>& values) {
  std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  long repeat = 0;
  if (argc > 2 && std::string(argv[1]) == "--repeat") {
    repeat = std::strtol(argv[2], nullptr, 10);
    first = 3;
  }
  if (first >= argc || (first == 3 && repeat < 1)) {
    std::fputs("usage: measured_run [--repeat N] COMMAND [ARGUMENT...]\n", stderr);
    return 2;
  }
  if (repeat == 0) {
    const cost c = run_once(argv + first);
    std::printf("%lld %lld %ld\n", c.wall_us, c.cpu_us, c.peak_kb);
    return 0;
  }
  std::vector<long long> walls;
  std::vector<long long> cpus;
  for (long i = 0; i < repeat; ++i) {
    const cost c = run_once(argv + first);
    walls.push_back(c.wall_us);
    cpus.push_back(c.cpu_us);
  }
  std::printf("%lld %lld\n", median(walls), median(cpus));
  return 0;
}
