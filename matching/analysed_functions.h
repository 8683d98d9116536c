// The plug-in's own analysis run over many functions of the installed
// database, one record per function: what `fingerprint` prints and what the
// matching of two builds compares come from this one pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "analysis/function_graph.h"
#include "kernel/digested_texts.h"

namespace kernel::matching {

// Gets each analysed record, complete, before it is released, with what
// its text digest was given (empty unless kept).
using analysed_visitor = std::function<void(const function_graph&, const digested_texts&)>;

struct analysis_settings {
  bool keep_digested = false;  // keep the texts each function's digest covers
  // Whether the visitor reads the record's lists (nodes, edges, call sites)
  // rather than its fingerprint alone: without, they go as soon as each
  // analysis ends, not when its turn to be visited comes.
  bool lists_visited = true;
  std::size_t threads = 0;     // threads analysing at once; 0: one per processor
  // Run right after each analysis, on the thread that ran it, with the
  // record's lists and the function's position among the numbers: work
  // that reads the host as the analysis does is spread with it. It may run
  // twice for one function (a second analysis alone); each position is
  // only ever written from one thread at a time.
  std::function<void(const function_graph&, std::size_t position)> after_analysis;
};

// Analyses the functions of these numbers (in address order) and hands each
// record to visit, in that order, on the calling thread. Returns the start
// of the first function whose analysis ran out of memory (the pass stops
// there), or nullopt.
std::optional<addr_t> analyse_functions(std::span<const std::int32_t> numbers, const analysed_visitor& visit,
                                        analysis_settings settings = {});

}  // namespace kernel::matching
