// Memory that work over many functions let go of, freed on a thread of its
// own while the next batch of work goes on. Freeing a batch's items and
// handing the free memory back to the system took a quarter of a
// `fingerprint` of a large library, with every processor waiting for it.
#pragma once

#include <thread>
#include <vector>

#include "kernel/database.h"

namespace kernel::binary {

class background_release {
 public:
  background_release() = default;
  ~background_release();  // waits for the release under way
  background_release(const background_release&) = delete;
  background_release& operator=(const background_release&) = delete;

  // Once the release before has finished, frees `storage` and hands the free
  // memory back to the system (see system_memory.h) on a thread of its
  // own; here, if the system gives no thread.
  void start(std::vector<let_go_items> storage);
  // Returns once the release under way, if any, has finished.
  void wait() noexcept;

 private:
  std::thread thread_;
};

}  // namespace kernel::binary
