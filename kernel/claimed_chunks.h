// Room that several threads claim at once and that stays until its owner
// goes: chunks of slots, each a few times larger than the one before up to
// a limit, so that many claims take one allocation and a few take little
// room. A thread claims the next slots of the latest chunk with an atomic
// count; one that finds them past its end adds the next chunk with a
// compare-and-swap (a chunk that loses the race goes at once).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>

namespace kernel {

template <typename Slot>
class claimed_chunks {
 public:
  claimed_chunks(std::size_t first_capacity, std::size_t largest_capacity) noexcept
      : first_capacity_(first_capacity), largest_capacity_(largest_capacity) {}
  ~claimed_chunks() { let_go_of(latest_.load(std::memory_order_acquire)); }
  claimed_chunks(const claimed_chunks&) = delete;
  claimed_chunks& operator=(const claimed_chunks&) = delete;

  // Makes the first chunk hold `capacity` slots, where none is claimed yet:
  // for an owner that knows about how many it will claim. Only while no
  // other thread sees this room.
  void expect(std::size_t capacity) noexcept {
    if (latest_.load(std::memory_order_relaxed) == nullptr) first_capacity_ = std::max(first_capacity_, capacity);
  }

  // `count` slots one after another, default-initialized, none of them
  // claimed by any other call; a claim larger than the largest chunk gets
  // a chunk of its own.
  [[nodiscard]] Slot* claim(std::size_t count) {
    chunk* latest = latest_.load(std::memory_order_acquire);
    for (;;) {
      if (latest != nullptr) {
        const std::size_t first = latest->claimed.fetch_add(count, std::memory_order_relaxed);
        if (first <= latest->capacity && count <= latest->capacity - first) return latest->slots.get() + first;
      }
      const std::size_t next = latest != nullptr ? std::min(2 * latest->capacity, largest_capacity_) : first_capacity_;
      auto added = std::make_unique<chunk>(std::max(next, count), latest);
      // On failure latest is the chunk another thread added meanwhile.
      if (latest_.compare_exchange_strong(latest, added.get(), std::memory_order_acq_rel,
                                          std::memory_order_acquire)) {
        latest = added.release();
      } else {
        added->previous = nullptr;
      }
    }
  }

 private:
  struct chunk {
    chunk(std::size_t capacity_, chunk* previous_)
        : slots(std::make_unique_for_overwrite<Slot[]>(capacity_)), capacity(capacity_), previous(previous_) {}
    std::unique_ptr<Slot[]> slots;
    std::size_t capacity;
    std::atomic<std::size_t> claimed{0};
    chunk* previous;  // owned by this chunk, let go of by let_go_of
  };

  // One chunk after another rather than by recursion.
  static void let_go_of(chunk* first) noexcept {
    for (chunk* next = first; next != nullptr;) {
      const std::unique_ptr<chunk> owned(next);
      next = std::exchange(owned->previous, nullptr);
    }
  }

  std::size_t first_capacity_;
  std::size_t largest_capacity_;
  std::atomic<chunk*> latest_{nullptr};  // owns the chunks
};

}  // namespace kernel
