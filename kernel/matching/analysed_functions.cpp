#include "kernel/matching/analysed_functions.h"

#include <algorithm>
#include <memory>

#include "kernel/host_state.h"

namespace kernel::matching {
namespace {

// Functions are decoded a batch ahead of their analysis, on every
// processor, and let go once analysed: decoding is most of the work of
// analysing every function, and holding every function's items at once
// would grow with the binary.
constexpr std::size_t PREFETCH_BATCH = 2048;

struct address_range {
  addr_t start = 0;
  addr_t end = 0;
};

address_range batch_range(std::span<const std::int32_t> numbers, std::size_t first) {
  const database& db = host().db;
  const std::size_t last = std::min(numbers.size(), first + PREFETCH_BATCH) - 1;
  return {.start = db.functions[static_cast<std::size_t>(numbers[first])].start,
          .end = db.functions[static_cast<std::size_t>(numbers[last])].end};
}

// The record of one function, analysed; false when it ran out of memory.
bool analyse_one(std::int32_t number, const analysed_visitor& visit) {
  const auto graph = std::make_unique<function_graph>(number);
  graph->analyze();
  const bool complete = !graph->out_of_memory;
  if (complete) visit(*graph);
  graph->release();
  return complete;
}

}  // namespace

std::optional<addr_t> analyse_functions(std::span<const std::int32_t> numbers, const analysed_visitor& visit) {
  address_range batch;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i % PREFETCH_BATCH == 0) {
      host().db.release_regions(batch.start, batch.end);
      batch = batch_range(numbers, i);
      host().db.decode_ahead(batch.start, batch.end);
    }
    if (!analyse_one(numbers[i], visit)) {
      return host().db.functions[static_cast<std::size_t>(numbers[i])].start;
    }
  }
  host().db.release_regions(batch.start, batch.end);
  return std::nullopt;
}

}  // namespace kernel::matching
