// Exceptions must not unwind through C code. A callback that a C library
// calls runs its C++ body through a guard, which keeps what the body threw
// and gives the library a failure status instead; the C++ code that called
// the library throws it again once the library has returned.
#pragma once

#include <exception>
#include <utility>

namespace kernel {

class callback_guard {
 public:
  // body's result, or `failure` when it threw; the first exception is kept.
  template <class Status, class Body>
  Status run(Status failure, Body&& body) noexcept {
    try {
      return std::forward<Body>(body)();
    } catch (...) {
      if (!caught_) caught_ = std::current_exception();
      return failure;
    }
  }

  // Throws what a body threw, if one did.
  void rethrow_caught() const {
    if (caught_) std::rethrow_exception(caught_);
  }

 private:
  std::exception_ptr caught_;
};

}  // namespace kernel
