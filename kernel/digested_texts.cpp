/*
 * Keeps the digested texts back to back in one string, with a list of end offsets to cut them
 * apart again.
 */
#include "kernel/digested_texts.h"

namespace kernel {

void digested_texts::add(const void* data, std::size_t length) noexcept {
  if (lost) return;
  try {
    bytes.append(static_cast<const char*>(data), length);
    ends.push_back(bytes.size());
  } catch (...) {
    lost = true;
  }
}

digested_texts& digested_on_this_thread() noexcept {
  thread_local digested_texts digested;
  return digested;
}

void digested_texts::clear() noexcept {
  bytes.clear();
  ends.clear();
  lost = false;
}

std::string_view digested_texts::text(std::size_t i) const noexcept {
  // With ends {3, 7}, text 1 is the 4 bytes from offset 3.
  const std::size_t begin = i == 0 ? 0 : ends[i - 1];
  return std::string_view(bytes).substr(begin, ends[i] - begin);
}

}  // namespace kernel
