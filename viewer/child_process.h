// Runs work in a child process, so that a library that keeps global state or
// fails hard (Graphviz, out of memory) cannot take the caller down with it.
// A child ends with the process that made it, and leaves no file behind.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>

namespace viewer {

// The exit status of a child whose work failed and said why in its last line.
inline constexpr int EXIT_WORK_FAILED = 3;

struct child_result {
  bool ok = false;
  std::string message;  // on failure: one line that says what went wrong
  bool timed_out = false;  // ended for taking longer than its limit
};

// A child at work. Its standard output and error come back through a pipe
// and never reach the caller's.
class running_child {
 public:
  // The work returns "" on success, else the line that says why it failed.
  // `part_path` names the file it may leave half-written if it is killed.
  explicit running_child(const std::function<std::string()>& work, const std::string& part_path = {});
  running_child(running_child&& other) noexcept;
  running_child& operator=(running_child&&) = delete;
  running_child(const running_child&) = delete;
  ~running_child();

  // Waits for the child to end and tells how it went; a child that takes
  // longer than `limit` (zero: no limit) is killed.
  child_result wait(std::chrono::milliseconds limit = {});

 private:
  pid_t pid_ = -1;
  int pipe_ = -1;
  std::string start_error_;
};

}  // namespace viewer
