#include "loader/work_spread.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <optional>
#include <thread>

#include "loader/helper_threads.h"
#include "loader/work_queue.h"

namespace kernel::binary {
namespace {

// Set on the threads spread_over_threads starts: their work does not
// spread again, the other processors being busy already.
thread_local bool on_spread_thread = false;

std::atomic<std::size_t> thread_limit = std::numeric_limits<std::size_t>::max();

// Takes work from the queue until none is left or an item failed.
void run_from(work_queue& queue, const std::function<void(std::size_t)>& work) noexcept {
  while (const std::optional<work_queue::take> taken = queue.next()) {
    for (std::size_t i = taken->first; i < taken->end && !queue.failed(); ++i) {
      try {
        work(i);
      } catch (...) {
        queue.fail(std::current_exception());
      }
    }
  }
}

}  // namespace

std::size_t threads_for(std::size_t units, std::size_t per_thread) {
  if (on_spread_thread) return 1;
  // Counted once: the count is read from the system's files each time.
  static const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t most = std::min(processors, thread_limit.load(std::memory_order_relaxed));
  return std::clamp<std::size_t>(units / std::max<std::size_t>(per_thread, 1), 1, most);
}

void limit_threads(std::size_t most) { thread_limit.store(std::max<std::size_t>(most, 1), std::memory_order_relaxed); }

std::size_t per_take_for(std::size_t count, std::size_t threads, std::size_t takes) {
  return std::max<std::size_t>(1, count / std::max<std::size_t>(threads * takes, 1));
}

void spread_over_threads(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& work,
                         std::size_t per_take) {
  if (on_spread_thread || threads <= 1 || count <= 1) {
    for (std::size_t i = 0; i < count; ++i) work(i);
    return;
  }
  work_queue queue(count, per_take);
  // Every thread's part, the calling thread's too, does not spread again.
  helper_threads::of_this_run().run(std::min(threads, count) - 1, [&queue, &work] {
    const bool spread_already = on_spread_thread;
    on_spread_thread = true;
    run_from(queue, work);
    on_spread_thread = spread_already;
  });
  if (queue.failure()) std::rethrow_exception(queue.failure());
}

}  // namespace kernel::binary
