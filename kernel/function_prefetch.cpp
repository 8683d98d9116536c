/*
 * Releases the batch of functions just passed and decodes the next, whenever the index reaches a
 * multiple of BATCH.
 */
#include "kernel/function_prefetch.h"

#include <algorithm>

#include "kernel/host_state.h"

namespace kernel {

void function_prefetch::before(std::size_t i) {
  if (i % BATCH != 0 || i >= numbers_.size()) return;
  database& db = host().db;
  db.release_regions(batch_start_, batch_end_);
  // With 5000 numbers, i = 4096 gives last = 4999.
  const std::size_t last = std::min(numbers_.size(), i + BATCH) - 1;
  batch_start_ = db.functions[static_cast<std::size_t>(numbers_[i])].start;
  batch_end_ = db.functions[static_cast<std::size_t>(numbers_[last])].end;
  db.decode_ahead(batch_start_, batch_end_, true);  // each function's texts are all asked for
}

}  // namespace kernel
