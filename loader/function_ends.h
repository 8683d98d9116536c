// A function without a size runs to the next function or symbol that ends
// it (see symbol_stops), and its trailing padding has no items; its true
// end is that of its last item. Settling the ends decodes every region
// that padding may end, so only the commands that list or export every
// function do it. A function whose size gave its end keeps it, and nothing
// of it is decoded.
#pragma once

#include <span>
#include <vector>

#include "kernel/database.h"
#include "loader/function_discovery.h"

namespace kernel::binary {

void settle_function_ends(database& db);

// The starts of the functions (in start order, as functions_from_starts
// made them from `starts`) that end where their size says, not cut short
// by the next start or the end of their section; but the PLT's stubs (at
// `stubs`, in address order), whose sizes take in the padding after them.
std::vector<addr_t> sized_function_starts(std::span<const function_start> starts, std::span<const function> functions,
                                          std::span<const addr_t> stubs);

}  // namespace kernel::binary
