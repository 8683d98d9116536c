// Threads kept for the whole run, to help with work that spreads over the
// processors. Starting a thread costs its starter tens of microseconds on
// a busy machine (a dozen of them up to a millisecond and more), more
// than many a spread's work: a `fingerprint` of a large library spreads
// a thousand times. A helper, once started, waits for the next work.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>

namespace kernel::binary {

class helper_threads {
 public:
  // The run's helpers, none started until work wants them. The object is
  // never destroyed: its helpers wait on it until the process ends.
  static helper_threads& of_this_run();

  // Runs `task` on the calling thread and on up to `helpers` helpers at
  // once, starting helpers as needed, and returns once every copy that
  // started has finished. A helper that has not started its copy when the
  // caller's ends starts none: the task is one that shares out its work,
  // and the caller's copy leaves none undone. Should a copy throw, the
  // others still finish first; then the caller's failure, or else the
  // first helper's, is thrown on to the caller.
  void run(std::size_t helpers, const std::function<void()>& task);

  // Jobs with copies no helper has claimed: none outside a run.
  [[nodiscard]] std::size_t jobs_waiting();

  // How many helpers have been started so far.
  [[nodiscard]] std::size_t started();

  helper_threads(const helper_threads&) = delete;
  helper_threads& operator=(const helper_threads&) = delete;

 private:
  struct made_once {};

 public:
  explicit helper_threads(made_once /*only of_this_run makes one*/) {}

 private:
  struct job {
    const std::function<void()>* task;
    std::size_t unclaimed;       // copies no helper has started yet
    std::size_t running;         // copies helpers are running
    std::exception_ptr failure;  // what the first helper's copy to fail threw
  };
  class withdrawal;

  void start_helpers(std::size_t wanted);
  void serve();
  void withdraw(job& j);

  std::mutex lock_;
  std::condition_variable work_ready_;
  std::condition_variable job_done_;
  std::deque<job*> jobs_;  // with copies unclaimed, oldest first
  std::size_t started_ = 0;
  bool start_failed_ = false;  // the system gives no more threads
};

}  // namespace kernel::binary
