// Maps a list's values to their positions so that "is it there" and "what
// follows it" cost constant time on average. The list's arrays stay the
// record of truth; the index only finds positions in them.
#pragma once

#include <cstdint>
#include <memory>
#include <memory_resource>
#include <unordered_map>

class position_index {
 public:
  // The position of `key`, or 0 when it is not indexed.
  [[nodiscard]] std::int32_t find(std::uint64_t key) const noexcept {
    if (!positions_) return 0;
    const auto found = positions_->map.find(key);
    return found == positions_->map.end() ? 0 : found->second;
  }

  // Records `key` at `position`; false when memory runs out.
  bool insert(std::uint64_t key, std::int32_t position) noexcept {
    try {
      if (!positions_) positions_ = std::make_unique<arena_map>();
      positions_->map.emplace(key, position);
      return true;
    } catch (...) {  // only running out of memory can get here
      return false;
    }
  }

  // Frees every position: the map is dropped, not merely emptied.
  void clear() noexcept { positions_.reset(); }

 private:
  // The map's nodes come from an arena of its own, freed all at once: a
  // position is never removed on its own.
  struct arena_map {
    std::pmr::monotonic_buffer_resource arena;
    std::pmr::unordered_map<std::uint64_t, std::int32_t> map{&arena};
  };
  // Made on the first insertion, so that an empty index owns nothing.
  std::unique_ptr<arena_map> positions_;
};
