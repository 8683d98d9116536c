// A growable array of slots, owned, allocated without throwing so that a
// failure to grow can be reported instead of unwinding through the host.
//
// The room is what the array's owner may use, and it grows exactly as asked.
// The allocation beneath it grows geometrically, so that many small steps
// of room cost constant time on average instead of a copy each.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>

// Where every slot array gets its memory: the C library's realloc, unless a
// test puts in one that refuses, to run what happens when memory runs out.
struct slot_memory {
  using reallocate_function = void* (*)(void* slots, std::size_t bytes) noexcept;
  static void* c_reallocate(void* slots, std::size_t bytes) noexcept { return std::realloc(slots, bytes); }
  static inline reallocate_function reallocate = c_reallocate;
};

template <typename T>
class slot_array {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  // Allocates `room` slots, all zero; false (and no slots) when memory runs out.
  bool create(std::int32_t room) noexcept {
    release();
    if (room < 0 || !reallocate(std::max<std::size_t>(static_cast<std::size_t>(room), 1))) return false;
    std::memset(slots_.get(), 0, static_cast<std::size_t>(room) * sizeof(T));
    room_ = room;
    return true;
  }

  // Enlarges to `room` slots keeping the contents; on failure nothing changes.
  bool grow(std::int32_t room) noexcept {
    if (room <= capacity_) {
      room_ = std::max(room_, room);
      return true;
    }
    const std::size_t wanted = static_cast<std::size_t>(room);
    const std::size_t doubled = std::max(wanted, 2 * static_cast<std::size_t>(capacity_));
    // Short of memory for the doubled allocation, the exact room may still fit.
    if (!reallocate(std::min(doubled, max_capacity())) && !reallocate(wanted)) return false;
    room_ = room;
    return true;
  }

  void release() noexcept {
    slots_.reset();
    room_ = 0;
    capacity_ = 0;
  }

  [[nodiscard]] std::int32_t room() const noexcept { return room_; }
  [[nodiscard]] bool exists() const noexcept { return slots_ != nullptr; }

  // A slot within the room; debug builds check it.
  T& operator[](std::int32_t position) noexcept {
    assert(position >= 0 && position < room_);
    return slots_.get()[position];
  }
  const T& operator[](std::int32_t position) const noexcept {
    assert(position >= 0 && position < room_);
    return slots_.get()[position];
  }

 private:
  static constexpr std::size_t max_capacity() noexcept {
    return static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
  }

  bool reallocate(std::size_t capacity) noexcept {
    if (capacity > std::numeric_limits<std::size_t>::max() / sizeof(T)) return false;
    void* grown = slot_memory::reallocate(slots_.get(), capacity * sizeof(T));
    if (grown == nullptr) return false;
    (void)slots_.release();
    slots_.reset(static_cast<T*>(grown));
    capacity_ = static_cast<std::int32_t>(capacity);
    return true;
  }

  struct free_slots {
    void operator()(T* slots) const noexcept { std::free(slots); }
  };
  std::unique_ptr<T, free_slots> slots_;
  std::int32_t room_ = 0;
  std::int32_t capacity_ = 0;  // slots allocated; the room never exceeds it
};
