// Large regions cut into pieces before a command walks every function. The
// analysis of a function follows its jumps into other functions, and in a
// large program such walks reach a few places in each of many functions of
// hundreds of kilobytes: decoding each of those whole would hold most of
// the program's instructions at once.
#pragma once

#include "kernel/database.h"

namespace kernel::binary {

// Cuts every region not decoded yet at its piece starts, found on several
// threads at once where the database can (it has piece_starts_of). Lookups
// give the same answers after as before; call it only between lookups.
void cut_large_regions(database& db);

// The same for the one region that starts at `start`, if it is not decoded.
void cut_region_at(database& db, addr_t start);

}  // namespace kernel::binary
