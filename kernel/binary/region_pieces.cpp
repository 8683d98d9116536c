#include "kernel/binary/region_pieces.h"

#include <algorithm>
#include <vector>

#include "kernel/binary/work_spread.h"

namespace kernel::binary {
namespace {

// Bytes of code worth a thread of their own.
constexpr std::size_t BYTES_PER_THREAD = std::size_t{64} * 1024;

}  // namespace

void cut_large_regions(database& db) {
  if (!db.piece_starts_of) return;
  std::vector<region*> pending;
  std::size_t bytes = 0;
  for (region& r : db.regions) {
    if (r.decoded || !r.piece_starts.empty()) continue;
    pending.push_back(&r);
    bytes += r.end - r.start;
  }
  // The largest first, so that no thread is left with a big one at the end.
  std::stable_sort(pending.begin(), pending.end(),
                   [](const region* a, const region* b) { return a->end - a->start > b->end - b->start; });
  spread_over_threads(pending.size(), threads_for(bytes, BYTES_PER_THREAD),
                      [&](std::size_t i) { pending[i]->piece_starts = db.piece_starts_of(*pending[i]); });
  db.split_regions();
}

}  // namespace kernel::binary
