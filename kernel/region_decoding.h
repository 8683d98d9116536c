// How the database finds its regions and decodes them on demand: shared by
// its lookups (database.cpp) and its passes over many regions
// (region_decoding.cpp).
#pragma once

#include <cstddef>
#include <vector>

#include "kernel/database.h"

namespace kernel {

// Whether r can be read, decoded now if need be.
bool ensure_decoded(database& db, region& r);

// Index of the first region that starts after ea.
std::size_t first_region_after(const std::vector<region>& regions, addr_t ea);

// The regions that overlap [start, end), decoded or not as `decoded` says,
// found from the first that may overlap it rather than from the first of all.
std::vector<region*> regions_overlapping(std::vector<region>& regions, addr_t start, addr_t end, bool decoded);

// Drops a decoded region's items; the next lookup that touches the region
// decodes it anew.
void drop_items(region& r);
// The same, forgetting the recent items that may point into them.
void release_items(database& db, region& r);

}  // namespace kernel
