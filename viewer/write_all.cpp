/*
 * Repeats write() on what is left of the text, dropping the written front each time and retrying
 * when a signal interrupts.
 */
#include "viewer/write_all.h"

#include <cerrno>

#include <unistd.h>

namespace viewer {

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace viewer
