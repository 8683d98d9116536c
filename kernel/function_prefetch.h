// Work over many functions in address order: their items are decoded a
// batch ahead, on every processor, and let go once the batch is passed, so
// that decoding runs in parallel and memory does not grow with the binary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/host.h"

namespace kernel {

class function_prefetch {
 public:
  static constexpr std::size_t BATCH = 2048;

  // Function numbers in address order, on the installed database.
  explicit function_prefetch(std::vector<std::int32_t> numbers) : numbers_(std::move(numbers)) {}

  // Call before working on numbers[i], for i rising.
  void before(std::size_t i);

 private:
  std::vector<std::int32_t> numbers_;
  addr_t batch_start_ = 0, batch_end_ = 0;
};

}  // namespace kernel
