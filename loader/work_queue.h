// The indexes that threads take work from, in order and a few at a time,
// with the first failure among them. Once a failure is recorded the queue
// hands out nothing more, and a thread in the middle of a take sees it
// before its next item: no new item starts after a failure.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>

namespace kernel::binary {

class work_queue {
 public:
  struct take {
    std::size_t first;
    std::size_t end;  // one past the last index of the take
  };

  work_queue(std::size_t count, std::size_t per_take) noexcept
      : count_(count), per_take_(std::max<std::size_t>(per_take, 1)) {}

  // The next indexes to work on, or nothing once all are taken or one failed.
  std::optional<take> next() noexcept {
    if (failed()) return std::nullopt;
    const std::size_t first = next_.fetch_add(per_take_, std::memory_order_relaxed);
    if (first >= count_) return std::nullopt;
    return take{first, std::min(count_, first + per_take_)};
  }

  // Records a failure; only the first one is kept.
  void fail(std::exception_ptr failure) noexcept {
    const std::lock_guard<std::mutex> hold(failure_lock_);
    if (!failure_) failure_ = std::move(failure);
    failed_.store(true, std::memory_order_release);
  }

  [[nodiscard]] bool failed() const noexcept { return failed_.load(std::memory_order_acquire); }

  // The first failure, read once every thread is done with the queue.
  [[nodiscard]] std::exception_ptr failure() const noexcept { return failure_; }

 private:
  const std::size_t count_;
  const std::size_t per_take_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> failed_{false};
  std::mutex failure_lock_;
  std::exception_ptr failure_;
};

}  // namespace kernel::binary
