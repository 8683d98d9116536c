#include "viewer/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

#include "viewer/write_all.h"

namespace viewer {
namespace {

std::string last_line(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  const std::size_t newline = text.find_last_of('\n');
  if (newline != std::string::npos) text.erase(0, newline + 1);
  return text;
}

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

}  // namespace

running_child::running_child(const std::function<std::string()>& work) {
  int ends[2];
  if (::pipe(ends) != 0) {
    start_error_ = std::string("cannot make a pipe: ") + std::strerror(errno);
    return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    ::close(ends[0]);
    run_as_child(work, ends[1]);
  }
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
  other.pid_ = -1;
  other.pipe_ = -1;
}

running_child::~running_child() {
  if (pid_ > 0) (void)wait();
}

child_result running_child::wait() {
  if (pid_ <= 0) return {false, start_error_.empty() ? "the process was already waited for" : start_error_};
  std::string said;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(pipe_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // What the child says is kept short: only its last line is reported.
    said.append(buffer, static_cast<std::size_t>(got));
    if (said.size() > std::size_t{64} * 1024) said.erase(0, said.size() - std::size_t{16} * 1024);
  }
  ::close(pipe_);
  pipe_ = -1;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {true, ""};
  const std::string line = last_line(said);
  if (WIFEXITED(status) && WEXITSTATUS(status) == EXIT_WORK_FAILED) return {false, line};
  std::string why = WIFSIGNALED(status) ? std::string("crashed (") + strsignal(WTERMSIG(status)) + ")"
                                        : "ended with status " + std::to_string(WEXITSTATUS(status));
  return {false, "Graphviz " + why + (line.empty() ? "" : ": " + line)};
}

}  // namespace viewer
