#include "serve/host_queue.h"

namespace server {

host_queue::host_queue(std::function<bool()> background_step)
    : background_step_(std::move(background_step)), thread_([this] { serve(); }) {}

host_queue::~host_queue() { stop(); }

void host_queue::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  // A dropped job's waiter learns of it through its broken promise.
  std::lock_guard lock(mutex_);
  jobs_.clear();
}

bool host_queue::enqueue(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

// Nothing may leave the thread: an exception would end the process.
bool host_queue::background_step() noexcept {
  try {
    return background_step_();
  } catch (...) {
    return false;
  }
}

void host_queue::serve() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty() || background_left_; });
      if (stopping_) return;
      if (!jobs_.empty()) {
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
    }
    if (job) {
      job();  // a packaged task: what it throws goes to its waiter
    } else {
      const bool more = background_step();
      std::lock_guard lock(mutex_);
      background_left_ = more;
    }
  }
}

}  // namespace server
