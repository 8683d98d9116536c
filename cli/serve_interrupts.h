// Interrupts (SIGINT, SIGTERM, SIGHUP) for qtrell-serve, which must stop
// cleanly: end its drawing processes and remove its folder. From
// construction they are blocked on this thread and on every thread started
// later (the loader's among them), and one thread of their own takes them.
// Until there is a server to stop, an interrupt ends the process as it
// would any command.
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

  // What the first interrupt from now on does (once), instead of ending the
  // process; an empty one gives interrupts back their usual end.
  void stop_with(std::function<void()> stop);

 private:
  void take();

  sigset_t taken_{};
  std::mutex mutex_;
  std::function<void()> stop_;
  bool stopped_ = false;
  bool ending_ = false;
  std::thread thread_;  // last: it reads the members above
};

}  // namespace cli
