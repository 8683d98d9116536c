// The plug-in's own analysis run over many functions of the installed
// database, one record at a time: what `fingerprint` prints and what the
// matching of two builds compares come from this one pass.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "analysis/function_graph.h"

namespace kernel::matching {

// Gets each analysed record, complete, before it is released.
using analysed_visitor = std::function<void(const function_graph&)>;

// Analyses the functions of these numbers (in address order) in turn and
// hands each record to visit. Returns the start of the first function whose
// analysis ran out of memory (the pass stops there), or nullopt.
std::optional<addr_t> analyse_functions(std::span<const std::int32_t> numbers, const analysed_visitor& visit);

}  // namespace kernel::matching
