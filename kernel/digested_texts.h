// What the plug-in passes to the host's digest, kept while a caller of the
// host wants it: the matching of two builds splits the very texts that the
// text digest covers into the function's blocks, rather than normalizing
// every instruction a second time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kernel {

struct digested_texts {
  bool keep = false;              // off: the digest keeps nothing
  std::string bytes;              // every text passed, one after another
  std::vector<std::size_t> ends;  // where each text ends in `bytes`
  bool lost = false;              // a text did not fit in memory: the rest is incomplete

  // Called from inside the host's digest, so it throws nothing.
  void add(const void* data, std::size_t length) noexcept;
  void clear() noexcept;
  [[nodiscard]] std::size_t count() const noexcept { return ends.size(); }
  [[nodiscard]] std::string_view text(std::size_t i) const noexcept;
};

// What the digest was given on this thread: each analysis digests on the
// thread it runs on, and several run at once.
digested_texts& digested_on_this_thread() noexcept;

}  // namespace kernel
