#include "kernel/matching/analysed_functions.h"

#include <algorithm>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <memory>
#include <utility>
#include <vector>

#include "kernel/binary/region_pieces.h"
#include "kernel/binary/work_spread.h"
#include "kernel/host_state.h"
#include "kernel/shared_lookups.h"

namespace kernel::matching {
namespace {

// Functions are decoded a batch ahead of their analysis, with their
// texts, on every processor, and let go once analysed: decoding and
// formatting are most of the work of analysing every function, and
// holding every function's items at once would grow with the binary. A
// batch ends at a count of functions or of their bytes, whichever comes
// first: a text takes a few hundred bytes.
constexpr std::size_t PREFETCH_BATCH = 2048;
constexpr std::size_t PREFETCH_BYTES = std::size_t{256} * 1024;

// Functions analysed at once on several threads; their records wait to be
// visited in order, so fewer than a batch keeps them small.
constexpr std::size_t ANALYSIS_CHUNK = 256;

// Functions worth a thread of their own.
constexpr std::size_t FUNCTIONS_PER_THREAD = 8;

struct address_range {
  addr_t start = 0;
  addr_t end = 0;
  std::size_t next = 0;  // the index in numbers after the batch
};

// The index after the batch that starts at `first`: at least one function.
std::size_t batch_end(std::span<const std::int32_t> numbers, std::size_t first) {
  const database& db = host().db;
  std::size_t bytes = 0;
  std::size_t next = first;
  while (next < numbers.size() && next - first < PREFETCH_BATCH && (next == first || bytes < PREFETCH_BYTES)) {
    const function& f = db.functions[static_cast<std::size_t>(numbers[next++])];
    bytes += f.end - f.start;
  }
  return next;
}

// The regions that the analyses of a batch may touch: those of its
// functions, the gap before the first, and the next function's first
// bytes, where the item after the last one lies.
address_range batch_range(std::span<const std::int32_t> numbers, std::size_t first) {
  const database& db = host().db;
  const std::size_t next = batch_end(numbers, first);
  const auto first_number = static_cast<std::size_t>(numbers[first]);
  const auto last_number = static_cast<std::size_t>(numbers[next - 1]);
  const addr_t start = first_number > 0 ? db.functions[first_number - 1].end : db.functions[first_number].start;
  const addr_t end = last_number + 1 < db.functions.size() ? db.functions[last_number + 1].start + 1 : NO_ADDR;
  return {.start = std::min(start, db.functions[first_number].start), .end = end, .next = next};
}

// Hands the memory freed with a batch back to the system: the threads'
// allocator arenas would otherwise each keep what was freed in them.
void return_free_memory() {
#if defined(__GLIBC__)
  static_cast<void>(malloc_trim(0));
#endif
}

struct analysed {
  std::unique_ptr<function_graph> graph;
  digested_texts digested;
  bool missed = false;  // a region it touched could not be decoded: to be done again alone
};

// Analyses one function on this thread.
void analyse_into(std::int32_t number, bool keep_digested, analysed& result) {
  digested_texts& digested = digested_on_this_thread();
  digested.clear();
  digested.keep = keep_digested;
  result.graph = std::make_unique<function_graph>(number);
  result.graph->analyze();
  digested.keep = false;
  if (keep_digested) result.digested = std::exchange(digested, {});
}

// Analyses the chunk's functions on several threads. The regions of the
// batch are decoded before (batch_range); a region beyond it is decoded by
// the thread that first touches it, inside the shared-lookup scopes (see
// shared_lookups). Where a region cannot be decoded there, the lookup
// marks its function for a second analysis on the calling thread.
void analyse_together(std::span<const std::int32_t> chunk, const analysis_settings& settings,
                      std::span<analysed> results) {
  binary::spread_over_threads(chunk.size(), settings.threads, [&](std::size_t i) {
    const shared_lookups scope;
    analyse_into(chunk[i], settings.keep_digested, results[i]);
    results[i].missed = scope.missed();
  });
}

}  // namespace

std::optional<addr_t> analyse_functions(std::span<const std::int32_t> numbers, const analysed_visitor& visit,
                                        analysis_settings settings) {
  if (settings.threads == 0) settings.threads = binary::threads_for(numbers.size(), FUNCTIONS_PER_THREAD);
  const bool together = settings.threads > 1;
  database& db = host().db;
  binary::cut_large_regions(db);
  address_range batch;
  std::vector<analysed> results;
  for (std::size_t first = 0; first < numbers.size(); first += results.size()) {
    if (first == batch.next) {
      // What analyses decoded beyond their batch goes too.
      db.release_regions(0, NO_ADDR);
      return_free_memory();
      batch = batch_range(numbers, first);
      db.decode_ahead(batch.start, batch.end, true);
    }
    const auto chunk = numbers.subspan(first, std::min(ANALYSIS_CHUNK, batch.next - first));
    results.clear();
    results.resize(chunk.size());
    if (together) analyse_together(chunk, settings, results);
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      analysed& result = results[i];
      // Alone, nothing else reads the database, and regions decode on
      // first touch as always.
      if (!together || result.missed) {
        result = {};
        analyse_into(chunk[i], settings.keep_digested, result);
      }
      const bool complete = !result.graph->out_of_memory;
      if (complete) visit(*result.graph, result.digested);
      result = {};
      if (!complete) {
        db.release_regions(batch.start, batch.end);
        return db.functions[static_cast<std::size_t>(chunk[i])].start;
      }
    }
  }
  db.release_regions(batch.start, batch.end);
  return std::nullopt;
}

}  // namespace kernel::matching
