// What a callback throws waits in its guard, and the C code that called it
// sees a failure status and returns normally.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "common/callback_guard.h"

namespace {

kernel::callback_guard* comparing = nullptr;  // the guard of the sort under way

// A comparison for qsort, C code, that throws once it meets a 0.
int guarded_compare(const void* a, const void* b) noexcept {
  return comparing->run(0, [&] {
    const int left = *static_cast<const int*>(a);
    const int right = *static_cast<const int*>(b);
    if (left == 0 || right == 0) throw std::runtime_error("zero compared");
    return (left > right) - (left < right);
  });
}

std::vector<int> sorted_through_c(std::vector<int> values, kernel::callback_guard& guard) {
  comparing = &guard;
  std::qsort(values.data(), values.size(), sizeof(int), guarded_compare);
  comparing = nullptr;
  guard.rethrow_caught();
  return values;
}

TEST(CallbackGuard, GivesTheBodysResultWhenNothingIsThrown) {
  kernel::callback_guard guard;
  EXPECT_EQ(sorted_through_c({3, 1, 2}, guard), (std::vector<int>{1, 2, 3}));
  EXPECT_NO_THROW(guard.rethrow_caught());
}

TEST(CallbackGuard, KeepsTheFirstFailureForAfterTheCCodeReturned) {
  kernel::callback_guard guard;
  EXPECT_THROW(sorted_through_c({3, 0, 2, 0, 1}, guard), std::runtime_error);
  EXPECT_EQ(guard.run(7, [] { return 8; }), 8);
  EXPECT_EQ(guard.run(7, []() -> int { throw std::logic_error("second"); }), 7);
  try {
    guard.rethrow_caught();
    ADD_FAILURE() << "nothing thrown";
  } catch (const std::runtime_error& first) {
    EXPECT_STREQ(first.what(), "zero compared");
  }
}

}  // namespace
