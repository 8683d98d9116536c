#include <atomic>
#include <exception>
#include <new>
#include <string>

#include "kernel/host_state.h"
#include "kernel/no_throw.h"

namespace kernel {
namespace {

// Why the exception in flight was thrown. "out of memory" needs no
// allocation; a longer reason that cannot be kept leaves it empty.
void describe_current_exception(std::string& reason) noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    reason = "out of memory";
  } catch (const std::exception& failure) {
    try {
      reason = failure.what();
    } catch (...) {
      reason.clear();
    }
  } catch (...) {
    reason.clear();
  }
}

}  // namespace

void record_failed_answer(std::string_view operation) noexcept {
  // Functions are analysed on several threads at once, each asking the
  // host. A failure is rare and its record quick to make: a spin lock does,
  // and works where the C++ library has no threads (the Windows stand-in's).
  static std::atomic_flag recording = ATOMIC_FLAG_INIT;
  while (recording.test_and_set(std::memory_order_acquire)) {
  }
  std::optional<failed_answer>& recorded = host().failed_answer;
  if (!recorded) {
    recorded.emplace();  // an empty reason allocates nothing
    recorded->operation = operation;
    describe_current_exception(recorded->reason);
  }
  recording.clear(std::memory_order_release);
}

std::string failed_answer_line(const failed_answer& failed) {
  return "the host could not answer " + std::string(failed.operation) + ": " +
         (failed.reason.empty() ? "unexpected failure" : failed.reason);
}

}  // namespace kernel
