// Interrupts (SIGINT, SIGTERM, SIGHUP) for qtrell-serve, which must stop
// cleanly: end its drawing processes and remove its folder. From
// construction they are blocked on this thread and on every thread started
// later (the loader's among them), and one thread of their own takes them.
// Until there is something to clean up, an interrupt ends the process as
// it would any command.
#pragma once

#include <csignal>
#include <functional>
#include <mutex>
#include <thread>

namespace cli {

class serve_interrupts {
 public:
  serve_interrupts();
  ~serve_interrupts();
  serve_interrupts(const serve_interrupts&) = delete;
  serve_interrupts& operator=(const serve_interrupts&) = delete;

  // From now on an interrupt no longer ends the process (there is something
  // to clean up): it is kept for the stop given next.
  void defer();
  // What the first interrupt does, once: now, if one was kept, else when it
  // comes. Empty: interrupts are kept again (while `stop` is let go of).
  void stop_with(std::function<void()> stop);

 private:
  void take();

  sigset_t taken_{};
  std::mutex mutex_;
  std::function<void()> stop_;
  bool deferred_ = false;
  bool interrupted_ = false;  // an interrupt came
  bool stopped_ = false;      // and was given to a stop
  bool ending_ = false;
  std::thread thread_;  // last: it reads the members above
};

}  // namespace cli
