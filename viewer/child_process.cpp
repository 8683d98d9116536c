/*
 * Forks a process to run a piece of work and turns what it printed and how it ended into one
 * child_result. The parent keeps the pid and the read end of a pipe; the child sends its output
 * and errors to the write end and exits with 0 or EXIT_WORK_FAILED. wait() reads the pipe to its
 * end, reaps the child and chooses the message. It does so once per child, and the destructor does
 * it if nobody else has.
 */
#include "viewer/child_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

#include "viewer/child_registry.h"
#include "viewer/write_all.h"

namespace viewer {
namespace {

// Trailing newlines and blanks go first, or the text's closing newline would make the last line
// empty: "warning\nno room\n" gives "no room".
std::string last_line(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  const std::size_t newline = text.find_last_of('\n');
  if (newline != std::string::npos) text.erase(0, newline + 1);
  return text;
}

// Ends with _exit, so the exit handlers and unflushed stdio buffers copied from the parent are not
// run or written a second time.
[[noreturn]] void run_as_child(const std::function<std::string()>& work, int out) {
  ::dup2(out, STDOUT_FILENO);
  ::dup2(out, STDERR_FILENO);
  std::string failure;
  try {
    failure = work();
  } catch (const std::exception& error) {
    failure = error.what();
  } catch (...) {
    failure = "unexpected failure";
  }
  // The exit status says the work failed even when its reason cannot be
  // written: the child has nobody else to tell.
  if (!failure.empty()) (void)write_all(out, "\n" + failure + "\n");
  ::_exit(failure.empty() ? 0 : EXIT_WORK_FAILED);
}

// Whether the pipe has something to read (or is closed) before the deadline.
bool readable_before(int pipe, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd watched{.fd = pipe, .events = POLLIN, .revents = 0};
    // The cap keeps the value within an int, and the loop makes up the rest: 150 seconds left
    // takes three polls.
    const int ready = ::poll(&watched, 1, static_cast<int>(std::min<long long>(left.count() + 1, 60000)));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return true;  // let the read say what is wrong
  }
}

}  // namespace

running_child::running_child(const std::function<std::string()>& work, const std::string& part_path) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    start_error_ = std::string("cannot make a pipe: ") + std::strerror(errno);
    return;
  }
  // Read before the fork, so the child can compare it with getppid() and notice a parent that is
  // already gone.
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    if (!end_with_parent(parent)) ::_exit(EXIT_WORK_FAILED);
    ::close(ends[0]);
    run_as_child(work, ends[1]);
  }
  // The parent's write end is closed right after this: while it stayed open, wait() would never
  // read an end of file.
  if (pid_ > 0) remember_child(pid_, part_path);
  ::close(ends[1]);
  if (pid_ < 0) {
    start_error_ = std::string("cannot start a process: ") + std::strerror(errno);
    ::close(ends[0]);
    return;
  }
  pipe_ = ends[0];
}

running_child::running_child(running_child&& other) noexcept
    : pid_(other.pid_), pipe_(other.pipe_), start_error_(std::move(other.start_error_)) {
  // Only one object may own the child, or both destructors would wait for it and close the pipe.
  other.pid_ = -1;
  other.pipe_ = -1;
}

running_child::~running_child() {
  if (pid_ > 0) (void)wait();
}

child_result running_child::wait(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return {false, start_error_.empty() ? "the process was already waited for" : start_error_};
  std::string said;
  char buffer[4096];
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool timed_out = false;
  for (;;) {
    if (limit.count() > 0 && !readable_before(pipe_, deadline)) {
      timed_out = true;
      (void)::kill(pid_, SIGKILL);
      break;
    }
    const ssize_t got = ::read(pipe_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // What the child says is kept short: only its last line is reported.
    said.append(buffer, static_cast<std::size_t>(got));
    // Past 64 KiB only the newest 16 KiB stay, which bounds the memory and keeps the end of the
    // text, where the reason stands.
    if (said.size() > std::size_t{64} * 1024) said.erase(0, said.size() - std::size_t{16} * 1024);
  }
  ::close(pipe_);
  pipe_ = -1;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  forget_child(pid_);
  pid_ = -1;
  if (timed_out) return {false, "took longer than its time limit", true};
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {true, ""};
  const std::string line = last_line(said);
  if (WIFEXITED(status) && WEXITSTATUS(status) == EXIT_WORK_FAILED) return {false, line};
  // Here the child gave no reason by its status, so one is made up from it: status 1 without
  // output gives "Graphviz ended with status 1".
  std::string why = WIFSIGNALED(status) ? std::string("crashed (") + strsignal(WTERMSIG(status)) + ")"
                                        : "ended with status " + std::to_string(WEXITSTATUS(status));
  return {false, "Graphviz " + why + (line.empty() ? "" : ": " + line)};
}

}  // namespace viewer
