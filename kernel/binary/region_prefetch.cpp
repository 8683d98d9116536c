#include "kernel/binary/region_prefetch.h"

#include <algorithm>
#include <vector>

#include "kernel/binary/work_spread.h"

namespace kernel::binary {
namespace {

// Bytes of code worth a thread of their own.
constexpr std::size_t BYTES_PER_THREAD = 16 * 1024;

// The regions to decode, the largest first, so that no thread is left with
// a big one at the end while the others wait.
std::vector<region*> undecoded_regions(database& db, addr_t start, addr_t end) {
  std::vector<region*> pending;
  for (region& r : db.regions) {
    if (!r.decoded && r.start < end && start < r.end) pending.push_back(&r);
  }
  std::stable_sort(pending.begin(), pending.end(),
                   [](const region* a, const region* b) { return a->end - a->start > b->end - b->start; });
  return pending;
}

// Decodes r; marks it decoded only when that worked.
void decode_one(const database& db, region& r) noexcept {
  try {
    db.decode_region(r);
    r.decoded = true;
  } catch (...) {
    r.items.clear();
    r.items.shrink_to_fit();
  }
}

}  // namespace

void prefetch_regions(database& db, addr_t start, addr_t end) {
  if (!db.decode_region) return;
  const std::vector<region*> pending = undecoded_regions(db, start, end);
  std::size_t bytes = 0;
  for (const region* r : pending) bytes += r->end - r->start;
  spread_over_threads(pending.size(), threads_for(bytes, BYTES_PER_THREAD),
                      [&db, &pending](std::size_t i) { decode_one(db, *pending[i]); });
}

}  // namespace kernel::binary
