// Maps a list's values to their positions so that "is it there" and "what
// follows it" cost constant time on average. The list's arrays stay the
// record of truth; the index only finds positions in them.
#pragma once

#include <cstdint>
#include <unordered_map>

class position_index {
 public:
  // The position of `key`, or 0 when it is not indexed.
  [[nodiscard]] std::int32_t find(std::uint64_t key) const noexcept {
    const auto found = positions_.find(key);
    return found == positions_.end() ? 0 : found->second;
  }

  // Records `key` at `position`; false when memory runs out.
  bool insert(std::uint64_t key, std::int32_t position) noexcept {
    try {
      positions_.emplace(key, position);
      return true;
    } catch (...) {
      return false;
    }
  }

  void clear() noexcept { positions_ = {}; }

 private:
  std::unordered_map<std::uint64_t, std::int32_t> positions_;
};
