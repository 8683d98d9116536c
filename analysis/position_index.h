// Maps a list's values to their positions so that "is it there" and "what
// follows it" cost constant time on average. The list's arrays stay the
// record of truth; the index only finds positions in them.
//
// One open-addressed table: a key and its position side by side, found by
// linear probing from the key's hash. A position is never removed on its
// own, so no slot is ever vacated, and a slot whose position is 0 is free.
// An address and its position take 8 bytes, so a key costs 8 to 16 bytes
// (an edge's pair of addresses twice that) and no allocation of its own:
// the largest functions hold millions of them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "analysis/slot_array.h"

template <typename Key>
class position_index {
 public:
  // The position of `key`, or 0 when it is not indexed.
  [[nodiscard]] std::int32_t find(Key key) const noexcept {
    if (slots_ == nullptr) return 0;
    for (std::size_t at = home_of(key);; at = (at + 1) & mask_) {
      const slot& s = slots_.get()[at];
      if (s.position == 0) return 0;
      if (s.key == key) return s.position;
    }
  }

  // Records `key` at `position` (above 0) unless it is there already; false
  // when memory runs out, and then nothing changes.
  bool insert(Key key, std::int32_t position) noexcept {
    if (used_ + 1 > max_used() && !grow()) return false;
    slot& s = free_or_holding(key);
    if (s.position != 0) return true;
    s = {key, position};
    ++used_;
    return true;
  }

  // Frees every position: the table is dropped, not merely emptied.
  void clear() noexcept {
    slots_.reset();
    mask_ = 0;
    shift_ = 64;
    used_ = 0;
  }

 private:
  struct slot {
    Key key;
    std::int32_t position;
  };
  struct free_table {
    void operator()(slot* slots) const noexcept { std::free(slots); }
  };

  static constexpr std::size_t FIRST_SLOTS = 16;

  // Fibonacci hashing: the multiplication carries every bit of the key into
  // the product's top bits, and those choose the slot. (Its middle bits
  // would leave out keys that differ only in their top bits.)
  [[nodiscard]] std::size_t home_of(Key key) const noexcept {
    return static_cast<std::size_t>((std::uint64_t{key} * 0x9E3779B97F4A7C15ULL) >> shift_);
  }

  // At most three quarters full, so that probes stay short.
  [[nodiscard]] std::size_t max_used() const noexcept { return slots_ == nullptr ? 0 : (mask_ + 1) / 4 * 3; }

  slot& free_or_holding(Key key) noexcept {
    for (std::size_t at = home_of(key);; at = (at + 1) & mask_) {
      slot& s = slots_.get()[at];
      if (s.position == 0 || s.key == key) return s;
    }
  }

  // Doubles the table (or makes the first), moving every key across.
  bool grow() noexcept {
    const std::size_t count = slots_ == nullptr ? FIRST_SLOTS : 2 * (mask_ + 1);
    if (count > SIZE_MAX / sizeof(slot)) return false;
    void* memory = slot_memory::reallocate(nullptr, count * sizeof(slot));
    if (memory == nullptr) return false;
    std::memset(memory, 0, count * sizeof(slot));
    std::unique_ptr<slot, free_table> old(slots_.release());
    const std::size_t old_count = old == nullptr ? 0 : mask_ + 1;
    slots_.reset(static_cast<slot*>(memory));
    mask_ = count - 1;
    shift_ = 64 - static_cast<int>(std::bit_width(mask_));
    for (std::size_t i = 0; i < old_count; ++i) {
      if (const slot& s = old.get()[i]; s.position != 0) free_or_holding(s.key) = s;
    }
    return true;
  }

  std::unique_ptr<slot, free_table> slots_;
  std::size_t mask_ = 0;
  int shift_ = 64;  // 64 less the bits of a slot's number
  std::size_t used_ = 0;
};
