#include "kernel/binary/work_spread.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace kernel::binary {
namespace {

// Set on the threads spread_over_threads starts: their work does not
// spread again, the other processors being busy already.
thread_local bool on_spread_thread = false;

struct shared_work {
  const std::function<void(std::size_t)>& work;
  const std::size_t count;
  const std::size_t per_take;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex failure_lock;
  std::exception_ptr failure;

  shared_work(const std::function<void(std::size_t)>& work_, std::size_t count_, std::size_t per_take_)
      : work(work_), count(count_), per_take(std::max<std::size_t>(per_take_, 1)) {}

  void run() noexcept {
    while (!failed.load(std::memory_order_relaxed)) {
      const std::size_t first = next.fetch_add(per_take, std::memory_order_relaxed);
      if (first >= count) return;
      try {
        for (std::size_t i = first; i < std::min(count, first + per_take); ++i) work(i);
      } catch (...) {
        const std::lock_guard<std::mutex> hold(failure_lock);
        if (!failure) failure = std::current_exception();
        failed = true;
      }
    }
  }
};

}  // namespace

std::size_t threads_for(std::size_t units, std::size_t per_thread) {
  if (on_spread_thread) return 1;
  // Counted once: the count is read from the system's files each time.
  static const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(units / std::max<std::size_t>(per_thread, 1), 1, processors);
}

std::size_t per_take_for(std::size_t count, std::size_t threads, std::size_t takes) {
  return std::max<std::size_t>(1, count / std::max<std::size_t>(threads * takes, 1));
}

void spread_over_threads(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& work,
                         std::size_t per_take) {
  if (on_spread_thread || threads <= 1 || count <= 1) {
    for (std::size_t i = 0; i < count; ++i) work(i);
    return;
  }
  shared_work shared(work, count, per_take);
  {
    std::vector<std::jthread> helpers;
    try {
      for (std::size_t i = 1; i < std::min(threads, count); ++i) {
        helpers.emplace_back([&shared] {
          on_spread_thread = true;
          shared.run();
        });
      }
    } catch (...) {
      // Fewer threads than wanted: those running and this one do it all.
    }
    // The calling thread's own share does not spread again either.
    on_spread_thread = true;
    shared.run();
    on_spread_thread = false;
  }  // the helpers are joined here
  if (shared.failure) std::rethrow_exception(shared.failure);
}

}  // namespace kernel::binary
