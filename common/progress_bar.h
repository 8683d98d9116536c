// A progress bar on standard error for work over many functions: the count,
// the rate and the time left. It shows only while standard error is a
// terminal, and leaves nothing behind when done.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

namespace kernel {

// The bar's line for `done` of `total` after `elapsed_seconds`, `width`
// characters of bar: "[#####     ] 120/2000  48.0/s  0:39 left".
std::string progress_line(std::size_t done, std::size_t total, double elapsed_seconds, std::size_t width = 30);

class progress_bar {
 public:
  // Shows on `out` only when `visible` (by default: standard error is a terminal).
  explicit progress_bar(std::size_t total, std::FILE* out = stderr, bool visible = stderr_is_terminal());
  progress_bar(const progress_bar&) = delete;
  progress_bar& operator=(const progress_bar&) = delete;
  ~progress_bar();

  // Redraws at most ten times a second.
  void update(std::size_t done);
  // Clears the line, so that what follows starts on a clean one.
  void clear();

  static bool stderr_is_terminal();
  static bool stdout_is_terminal();

 private:
  using clock = std::chrono::steady_clock;
  std::size_t total_;
  std::FILE* out_;
  bool visible_;
  bool drawn_ = false;
  clock::time_point start_ = clock::now();
  clock::time_point last_draw_{};
};

}  // namespace kernel
