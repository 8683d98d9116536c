// The functions of a binary: from its symbols, exports and entry point, and
// in a stripped binary also the targets of the direct calls (and tail
// calls) found from them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "loader/address_names.h"
#include "loader/symbol_stops.h"
#include "kernel/database.h"

namespace kernel::binary {

// Function starts in address order, each with its size (0: not known).
struct function_start {
  addr_t address = 0;
  std::uint32_t size = 0;
};

// How a stripped binary's code is swept for call targets: decoding every
// stretch from its start on one thread, or only those whose bytes could
// hold a call or jump that adds a function (see branch_bytes.h), decoded
// ahead in pieces on several threads (see direct_branches.h). Both find
// the same functions; the first is there to show that they do.
enum class call_sweep { every_stretch, where_starts_may_be };

// `order` gives the image's symbols in address order (see symbol_order.h);
// decoder is null for machines that are not decoded.
std::vector<function_start> find_function_starts(const mapped_image& image, std::span<const std::uint32_t> order,
                                                 const instruction_decoder* decoder,
                                                 call_sweep sweep = call_sweep::where_starts_may_be);

// Each function runs for its size, else to the first of: the next start,
// the end of its section, and where `stops` ends it. Names come from the
// symbols, else are made from the address. decoder is null for machines
// that are not decoded.
std::vector<function> functions_from_starts(const std::vector<function_start>& starts, const symbol_stops& stops,
                                            const address_names& names, const instruction_decoder* decoder);

}  // namespace kernel::binary
