/*
 * Keeps one terminal line up to date while work goes on. update() decides whether a redraw is due,
 * has progress_line() make the text and writes it over the old line; clear() erases it, and the
 * destructor calls that too, so an early return leaves no bar behind.
 */
#include "common/progress_bar.h"

#include <algorithm>
#include <cmath>

#include <unistd.h>

namespace kernel {

std::string progress_line(std::size_t done, std::size_t total, double elapsed_seconds, std::size_t width) {
  // An empty job shows a full bar instead of dividing by zero. Capping `done` keeps `filled`
  // within `width`, as the unsigned subtraction below would otherwise wrap. 120 of 2000 at width
  // 30 gives 3600 / 2000 = 1 mark.
  const std::size_t filled = total == 0 ? width : width * std::min(done, total) / total;
  std::string line = "[" + std::string(filled, '#') + std::string(width - filled, ' ') + "] ";
  line += std::to_string(done) + "/" + std::to_string(total);
  char text[64];
  const double rate = elapsed_seconds > 0 ? static_cast<double>(done) / elapsed_seconds : 0;
  (void)std::snprintf(text, sizeof text, "  %.1f/s", rate);
  line += text;
  // Without a rate there is nothing to divide by, and a finished job has no time left to tell.
  if (rate > 0 && done < total) {
    // 120 of 2000 at 48.0/s leaves 1880 / 48 = 39.2, rounded to 39 seconds: "0:39 left".
    const auto left = static_cast<unsigned long>(std::lround(static_cast<double>(total - done) / rate));
    (void)std::snprintf(text, sizeof text, "  %lu:%02lu left", left / 60, left % 60);
    line += text;
  }
  return line;
}

progress_bar::progress_bar(std::size_t total, std::FILE* out, bool visible)
    : total_(total), out_(out), visible_(visible) {}

progress_bar::~progress_bar() { clear(); }

bool progress_bar::stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }
bool progress_bar::stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

void progress_bar::update(std::size_t done) {
  if (!visible_) return;
  const clock::time_point now = clock::now();
  // The first draw and the one that reaches the total skip the limit, so the bar appears at once
  // and its last count is not lost.
  if (drawn_ && done < total_ && now - last_draw_ < std::chrono::milliseconds(100)) return;
  last_draw_ = now;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  (void)std::fprintf(out_, "\r%s\033[K", progress_line(done, total_, elapsed).c_str());
  (void)std::fflush(out_);
  drawn_ = true;
}

void progress_bar::clear() {
  // A bar that never drew, or is already cleared, writes nothing, so calling this again is
  // harmless.
  if (!drawn_) return;
  (void)std::fputs("\r\033[K", out_);
  (void)std::fflush(out_);
  drawn_ = false;
}

}  // namespace kernel
