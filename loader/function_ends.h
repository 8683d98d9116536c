// A function without a size runs to the next function or symbol that ends
// it (see symbol_stops), and its trailing padding has no items; its true
// end is that of its last item. Settling the ends decodes every region
// that padding may end, so only the commands that list or export every
// function do it.
#pragma once

#include "kernel/database.h"

namespace kernel::binary {

void settle_function_ends(database& db);

}  // namespace kernel::binary
