#include "loader/background_release.h"

#include <system_error>
#include <utility>

#include "common/system_memory.h"

namespace kernel::binary {
namespace {

void release(std::vector<let_go_items>& storage) noexcept {
  storage = {};
  give_back_free_memory();
}

}  // namespace

background_release::~background_release() { wait(); }

void background_release::wait() noexcept {
  if (thread_.joinable()) thread_.join();
}

void background_release::start(std::vector<let_go_items> storage) {
  wait();
  try {
    thread_ = std::thread([held = std::move(storage)]() mutable { release(held); });
  } catch (const std::system_error&) {
    // The storage went with the work the thread was to run, freed here.
    give_back_free_memory();
  }
}

}  // namespace kernel::binary
