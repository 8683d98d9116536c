#include "matching/analysed_functions.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "loader/function_prefetch.h"
#include "loader/work_spread.h"
#include "kernel/host_state.h"
#include "kernel/shared_lookups.h"

namespace kernel::matching {
namespace {

// Functions analysed at once on several threads; their records wait to be
// visited in order, so fewer than a batch keeps them small. Records whose
// lists go when their analysis ends are small anyway: a whole batch of
// them waits at once, which spares the threads a wait for the slowest
// function of each chunk.
constexpr std::size_t ANALYSIS_CHUNK = 256;

// Functions one thread analyses in a row, neighbours in address order: up
// to RUN_FUNCTIONS of them, with no more code than RUN_BYTES unless one
// function has more, so that large functions are still analysed side by
// side. An analysis reads a little of the code beside its function (the
// item after its last one, say); with each neighbour on another thread,
// one thread waited for the other's decoding of that code, a fifth of the
// threads' time on a large library.
constexpr std::size_t RUN_FUNCTIONS = 16;
constexpr std::size_t RUN_BYTES = std::size_t{16} * 1024;

// Functions worth a thread of their own.
constexpr std::size_t FUNCTIONS_PER_THREAD = 8;

// The code of a batch, at least: what its analyses decode is let go
// together once it is done, the threads all waiting for that. A larger
// batch waits fewer times and holds more at once (about 40 bytes a byte
// of code, with the texts).
constexpr std::size_t BATCH_BYTES = std::size_t{1024} * 1024;

struct analysed {
  std::unique_ptr<function_graph> graph;
  digested_texts digested;
  bool missed = false;  // a region it touched could not be decoded: to be done again alone
};

// Analyses one function on this thread.
void analyse_into(std::int32_t number, std::size_t position, const analysis_settings& settings, analysed& result) {
  digested_texts& digested = digested_on_this_thread();
  digested.clear();
  digested.keep = settings.keep_digested;
  result.graph = std::make_unique<function_graph>(number);
  result.graph->analyze();
  if (settings.after_analysis && !result.graph->out_of_memory) settings.after_analysis(*result.graph, position);
  if (!settings.lists_visited) result.graph->release();
  digested.keep = false;
  if (settings.keep_digested) result.digested = std::exchange(digested, {});
}

// Where each run of the chunk ends (see RUN_FUNCTIONS).
std::vector<std::size_t> runs_of(std::span<const std::int32_t> chunk) {
  std::vector<std::size_t> ends;
  for (std::size_t first = 0; first < chunk.size(); first = ends.back()) {
    ends.push_back(binary::run_end(chunk, first, RUN_FUNCTIONS, RUN_BYTES));
  }
  return ends;
}

// Analyses the chunk's functions on several threads. A region not decoded
// before (function_prefetch decodes only large functions) is decoded by
// the thread that first touches it, inside the shared-lookup scopes (see
// shared_lookups). Where a region cannot be decoded there, the lookup
// marks its function for a second analysis on the calling thread.
void analyse_together(std::span<const std::int32_t> chunk, std::size_t first_position,
                      const analysis_settings& settings, std::span<analysed> results) {
  const database& db = host().db;
  const std::vector<std::size_t> run_ends = runs_of(chunk);
  binary::spread_over_threads(run_ends.size(), settings.threads, [&](std::size_t run) {
    const std::size_t first = run == 0 ? 0 : run_ends[run - 1];
    const std::size_t end = run_ends[run];
    const addr_t code_start = db.functions[static_cast<std::size_t>(chunk[first])].start;
    const addr_t code_end = db.functions[static_cast<std::size_t>(chunk[end - 1])].end;
    for (std::size_t i = first; i < end; ++i) {
      shared_lookups scope;
      // The thread decodes and formats the run's own code as it first
      // touches it, all of whose texts its analyses ask for.
      scope.make_texts_on_touch(code_start, code_end);
      analyse_into(chunk[i], first_position + i, settings, results[i]);
      results[i].missed = scope.missed();
    }
  });
}

// The analyses ask for every mnemonic and operand of the code they walk,
// never for a listing's lines: while they run, the texts leave the lines
// out.
class lines_left_out_while_analysing {
 public:
  explicit lines_left_out_while_analysing(database& db) : db_(db), before_(db.lines_left_out) {
    db_.lines_left_out = true;
  }
  ~lines_left_out_while_analysing() { db_.lines_left_out = before_; }
  lines_left_out_while_analysing(const lines_left_out_while_analysing&) = delete;
  lines_left_out_while_analysing& operator=(const lines_left_out_while_analysing&) = delete;

 private:
  database& db_;
  bool before_;
};

}  // namespace

std::optional<addr_t> analyse_functions(std::span<const std::int32_t> numbers, const analysed_visitor& visit,
                                        analysis_settings settings) {
  if (settings.threads == 0) settings.threads = binary::threads_for(numbers.size(), FUNCTIONS_PER_THREAD);
  const bool together = settings.threads > 1;
  database& db = host().db;
  const lines_left_out_while_analysing no_lines(db);
  // Large functions are decoded a batch ahead of their analysis, in pieces
  // on every processor, since the one thread analysing each would
  // otherwise decode it alone; the rest as the analyses touch them.
  binary::function_prefetch prefetch(numbers, BATCH_BYTES, binary::decoded_ahead::large_functions);
  std::vector<analysed> results;
  for (std::size_t first = 0; first < numbers.size(); first += results.size()) {
    const std::size_t batch_end = prefetch.before(first);
    const std::size_t in_batch = batch_end - first;
    const auto chunk = numbers.subspan(first, settings.lists_visited ? std::min(ANALYSIS_CHUNK, in_batch) : in_batch);
    results.clear();
    results.resize(chunk.size());
    if (together) analyse_together(chunk, first, settings, results);
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      analysed& result = results[i];
      // Alone, nothing else reads the database, and regions decode on
      // first touch as always.
      if (!together || result.missed) {
        result = {};
        analyse_into(chunk[i], first + i, settings, result);
      }
      const bool complete = !result.graph->out_of_memory;
      if (complete) visit(*result.graph, result.digested);
      result = {};
      if (!complete) return db.functions[static_cast<std::size_t>(chunk[i])].start;
    }
  }
  return std::nullopt;
}

}  // namespace kernel::matching
