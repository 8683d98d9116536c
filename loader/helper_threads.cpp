#include "loader/helper_threads.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include <pthread.h>

namespace kernel::binary {
namespace {

// A process forked from this one has none of its helpers: whatever it
// spreads runs on its one thread (this flag is written in the child only,
// before it runs anything else).
bool in_forked_child = false;

}  // namespace

helper_threads& helper_threads::of_this_run() {
  // Left to the end of the process: its helpers wait on it until then.
  static helper_threads* const pool = [] {
    ::pthread_atfork(nullptr, nullptr, [] { in_forked_child = true; });
    return std::make_unique<helper_threads>(made_once{}).release();
  }();
  return *pool;
}

// Withdraws a job from the list as the caller's copy ends, however it ends:
// the job lives in the caller's frame, which helpers must not reach after.
class helper_threads::withdrawal {
 public:
  withdrawal(helper_threads& threads, job& j) : threads_(threads), job_(j) {}
  ~withdrawal() { threads_.withdraw(job_); }
  withdrawal(const withdrawal&) = delete;
  withdrawal& operator=(const withdrawal&) = delete;

 private:
  helper_threads& threads_;
  job& job_;
};

void helper_threads::run(std::size_t helpers, const std::function<void()>& task) {
  if (in_forked_child) helpers = 0;
  if (helpers == 0) {
    task();
    return;
  }
  job j{.task = &task, .unclaimed = helpers, .running = 0, .failure = nullptr};
  {
    const std::lock_guard<std::mutex> hold(lock_);
    start_helpers(helpers);
    jobs_.push_back(&j);
  }
  for (std::size_t i = 0; i < helpers; ++i) work_ready_.notify_one();
  {
    const withdrawal withdrawn(*this, j);
    task();
  }
  if (j.failure) std::rethrow_exception(j.failure);
}

std::size_t helper_threads::started() {
  const std::lock_guard<std::mutex> hold(lock_);
  return started_;
}

std::size_t helper_threads::jobs_waiting() {
  const std::lock_guard<std::mutex> hold(lock_);
  return jobs_.size();
}

// Called with the lock held. The helpers are started detached: none is
// ever joined, as none holds anything once its copy of a task is done.
void helper_threads::start_helpers(std::size_t wanted) {
  while (started_ < wanted && !start_failed_) {
    try {
      std::thread([this] { serve(); }).detach();
      ++started_;
    } catch (const std::system_error&) {
      start_failed_ = true;  // fewer helpers: those there are share the work
    }
  }
}

void helper_threads::serve() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    work_ready_.wait(hold, [this] { return !jobs_.empty(); });
    job& j = *jobs_.front();
    if (--j.unclaimed == 0) jobs_.pop_front();
    ++j.running;
    hold.unlock();
    std::exception_ptr failure;
    try {
      (*j.task)();
    } catch (...) {  // carried to the caller: nothing may leave a thread
      failure = std::current_exception();
    }
    hold.lock();
    if (failure && !j.failure) j.failure = std::move(failure);
    if (--j.running == 0) job_done_.notify_all();
  }
}

// Takes back the copies no helper started, and waits for the others.
void helper_threads::withdraw(job& j) {
  std::unique_lock<std::mutex> hold(lock_);
  if (j.unclaimed > 0) std::erase(jobs_, &j);
  j.unclaimed = 0;
  job_done_.wait(hold, [&j] { return j.running == 0; });
}

}  // namespace kernel::binary
