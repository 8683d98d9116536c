// Work over many functions goes in batches of whole functions: each holds
// at most the larger of the asked bytes and the largest function's, so
// that large functions share a batch (and the processors) whenever they
// fit in the room that the largest needs anyway.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "loader/function_prefetch.h"
#include "tests/support/test_host.h"

namespace {

struct batch_case {
  const char* name;
  std::vector<std::uint32_t> sizes;  // of the functions, one after another
  std::size_t batch_bytes;
  std::vector<std::size_t> ends;  // the index after each batch
};

std::vector<batch_case> batch_cases() {
  constexpr std::uint32_t KB = 1024;
  return {
      {"small functions fill the asked bytes", std::vector<std::uint32_t>(30, 10 * KB), 64 * KB, {6, 12, 18, 24, 30}},
      {"a large one goes alone",
       {100 * KB, 100 * KB, 100 * KB, 600 * KB, 50 * KB, 50 * KB},
       256 * KB,
       {3, 4, 6}},
      {"small ones share the largest's room", {200 * KB, 200 * KB, 200 * KB, 800 * KB}, 256 * KB, {3, 4}},
      {"more than half the room each: one at a time", {300 * KB, 300 * KB, 301 * KB}, 256 * KB, {1, 2, 3}},
      {"one function alone", {1024 * KB}, 256 * KB, {1}},
  };
}

TEST(FunctionBatches, HoldAtMostTheLargerOfTheAskedBytesAndTheLargestFunction) {
  for (const batch_case& c : batch_cases()) {
    SCOPED_TRACE(c.name);
    std::vector<kernel::function> functions;
    addr_t start = 0x10000;
    for (const std::uint32_t size : c.sizes) {
      functions.push_back(test::function(start, start + size));
      start += size;
    }
    const test::scoped_database installed({}, functions);
    std::vector<std::int32_t> numbers(functions.size());
    std::iota(numbers.begin(), numbers.end(), 0);
    kernel::binary::function_prefetch prefetch(numbers, c.batch_bytes);
    std::vector<std::size_t> ends;
    for (std::size_t i = 0; i < numbers.size();) {
      i = prefetch.before(i);
      ends.push_back(i);
    }
    EXPECT_EQ(ends, c.ends);
  }
}

}  // namespace
