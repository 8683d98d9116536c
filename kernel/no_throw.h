// Host operations must never throw back into the plug-in.
#pragma once

#include <utility>

namespace kernel {

// Runs answer(); should it throw (memory exhausted, a failing decoder), the
// host answers fallback instead.
template <class Result, class Answer>
Result answer_or(Result fallback, Answer&& answer) noexcept {
  try {
    return std::forward<Answer>(answer)();
  } catch (...) {
    return fallback;
  }
}

}  // namespace kernel
