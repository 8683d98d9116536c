#include "cli/serve_interrupts.h"

#include <pthread.h>

namespace cli {

serve_interrupts::serve_interrupts() {
  sigemptyset(&taken_);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&taken_, signal);
  pthread_sigmask(SIG_BLOCK, &taken_, nullptr);
  thread_ = std::thread([this] { take(); });
}

serve_interrupts::~serve_interrupts() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  // Woken by one of the signals it takes, sent to it alone.
  pthread_kill(thread_.native_handle(), SIGHUP);
  thread_.join();
}

void serve_interrupts::defer() {
  std::lock_guard lock(mutex_);
  deferred_ = true;
}

void serve_interrupts::stop_with(std::function<void()> stop) {
  std::lock_guard lock(mutex_);
  stop_ = std::move(stop);
  if (interrupted_ && !stopped_ && stop_) {
    stopped_ = true;
    stop_();
  }
}

void serve_interrupts::take() {
  for (;;) {
    int signal = 0;
    if (sigwait(&taken_, &signal) != 0) continue;
    // Held while stopping, so that what is stopped outlives the stop.
    std::lock_guard lock(mutex_);
    if (ending_) return;
    if (!deferred_ && !stop_) {
      // Nothing to clean up yet: the usual end, by that signal.
      (void)std::signal(signal, SIG_DFL);
      pthread_sigmask(SIG_UNBLOCK, &taken_, nullptr);
      (void)std::raise(signal);
      continue;
    }
    interrupted_ = true;
    if (stopped_ || !stop_) continue;  // kept, or stopping already: it ends by itself
    stopped_ = true;
    stop_();
  }
}

}  // namespace cli
