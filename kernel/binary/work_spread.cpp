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
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex failure_lock;
  std::exception_ptr failure;

  shared_work(const std::function<void(std::size_t)>& work_, std::size_t count_) : work(work_), count(count_) {}

  void run() noexcept {
    while (!failed.load(std::memory_order_relaxed)) {
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) return;
      try {
        work(i);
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
  const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(units / std::max<std::size_t>(per_thread, 1), 1, processors);
}

void spread_over_threads(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& work) {
  if (on_spread_thread || threads <= 1 || count <= 1) {
    for (std::size_t i = 0; i < count; ++i) work(i);
    return;
  }
  shared_work shared(work, count);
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
