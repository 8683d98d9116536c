// Host operations must never throw back into the plug-in.
#pragma once

#include <string_view>
#include <utility>

namespace kernel {

// Keeps the first host operation whose answer failed, with the reason the
// exception in flight gives (see host_state::failed_answer). Call it only
// from a catch block.
void record_failed_answer(std::string_view operation) noexcept;

// Runs answer(); should it throw (memory exhausted, a failing decoder), the
// host answers fallback instead and records the failure: the plug-in goes
// on with the fallback, so only the host can tell that its graph is wrong.
// operation names the host operation, as a literal.
template <class Result, class Answer>
Result answer_or(std::string_view operation, Result fallback, Answer&& answer) noexcept {
  try {
    return std::forward<Answer>(answer)();
  } catch (...) {
    record_failed_answer(operation);
    return fallback;
  }
}

}  // namespace kernel
