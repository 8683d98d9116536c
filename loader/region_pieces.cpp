/*
 * Records in undecoded regions where they can be cut, then has the database split them.
 */
#include "loader/region_pieces.h"

#include <vector>

#include "loader/region_prefetch.h"

namespace kernel::binary {
namespace {

// Bytes of code worth a thread of their own.
constexpr std::size_t BYTES_PER_THREAD = std::size_t{64} * 1024;

}  // namespace

void cut_large_regions(database& db) {
  if (!db.piece_starts_of) return;
  std::vector<region*> pending;
  for (region& r : db.regions) {
    if (!r.decoded && r.piece_starts.empty()) pending.push_back(&r);
  }
  // Each call writes only its own region's piece starts, so the threads need no lock; the split
  // changes the database and waits until they are all done.
  spread_over_regions(pending, BYTES_PER_THREAD, [&db](region& r) { r.piece_starts = db.piece_starts_of(r); });
  db.split_regions();
}

void cut_region_at(database& db, addr_t start) {
  if (!db.piece_starts_of) return;
  region* at = db.region_starting_at(start);
  if (at == nullptr || at->decoded || !at->piece_starts.empty()) return;
  at->piece_starts = db.piece_starts_of(*at);
  db.split_regions();
}

}  // namespace kernel::binary
