// The one thread that touches the stand-in host. The host's state is
// global, as the real host's is, and the plug-in runs one activation at a
// time: requests hand their work to this thread and wait for it. While no
// request waits, the thread does the background work it was given, a step
// at a time, so that a request never waits for more than one step.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace server {

class host_queue {
 public:
  // `background_step` does one step and says whether more remain; one that
  // throws ends the background work (the jobs go on).
  explicit host_queue(std::function<bool()> background_step);
  host_queue(const host_queue&) = delete;
  host_queue& operator=(const host_queue&) = delete;
  ~host_queue();

  // Runs `work` on the host's thread, after the requests before it, and
  // waits for its result; nullopt once the queue is stopping.
  template <typename Result>
  std::optional<Result> run(std::function<Result()> work) {
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
    std::future<Result> result = task->get_future();
    if (!enqueue([task] { (*task)(); })) return std::nullopt;
    try {
      return result.get();
    } catch (const std::future_error&) {  // dropped when the queue stopped
      return std::nullopt;
    }
  }

  // Finishes the job at hand, drops the rest, and ends the thread.
  void stop();

 private:
  bool enqueue(std::function<void()> job);
  void serve();
  bool background_step() noexcept;

  // The thread starts in the constructor and reads every member above it:
  // it is declared (so constructed) last, and joined before any of them is
  // destroyed.
  std::function<bool()> background_step_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool background_left_ = true;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace server
