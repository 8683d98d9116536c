// A growable array of slots, owned, allocated without throwing so that a
// failure to grow can be reported instead of unwinding through the host.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <type_traits>

template <typename T>
class slot_array {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  // Allocates `room` slots; false (and no slots) when memory runs out.
  bool create(std::int32_t room) noexcept {
    slots_.reset(static_cast<T*>(std::calloc(static_cast<std::size_t>(room), sizeof(T))));
    room_ = slots_ ? room : 0;
    return slots_ != nullptr;
  }

  // Enlarges to `room` slots keeping the contents; on failure nothing changes.
  bool grow(std::int32_t room) noexcept {
    void* grown = std::realloc(slots_.get(), static_cast<std::size_t>(room) * sizeof(T));
    if (grown == nullptr) return false;
    slots_.release();
    slots_.reset(static_cast<T*>(grown));
    room_ = room;
    return true;
  }

  void release() noexcept {
    slots_.reset();
    room_ = 0;
  }

  [[nodiscard]] std::int32_t room() const noexcept { return room_; }
  [[nodiscard]] bool exists() const noexcept { return slots_ != nullptr; }

  T& operator[](std::int32_t position) noexcept { return slots_.get()[position]; }
  const T& operator[](std::int32_t position) const noexcept { return slots_.get()[position]; }

 private:
  struct free_slots {
    void operator()(T* slots) const noexcept { std::free(slots); }
  };
  std::unique_ptr<T, free_slots> slots_;
  std::int32_t room_ = 0;
};
