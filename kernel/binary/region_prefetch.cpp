#include "kernel/binary/region_prefetch.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace kernel::binary {
namespace {

// Regions smaller than this, in bytes, are not worth another thread each.
constexpr std::size_t BYTES_PER_THREAD = 16 * 1024;

std::vector<region*> undecoded_regions(database& db, addr_t start, addr_t end) {
  std::vector<region*> pending;
  for (region& r : db.regions) {
    if (!r.decoded && r.start < end && start < r.end) pending.push_back(&r);
  }
  return pending;
}

// Decodes r on the calling thread; marks it decoded only when it worked.
void decode_one(const database& db, region& r) noexcept {
  try {
    db.decode_region(r);
    r.decoded = true;
  } catch (...) {
    r.items.clear();
    r.items.shrink_to_fit();
  }
}

std::size_t thread_count(const std::vector<region*>& pending) {
  std::size_t bytes = 0;
  for (const region* r : pending) bytes += r->end - r->start;
  const std::size_t wanted = std::max<std::size_t>(1, bytes / BYTES_PER_THREAD);
  const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
  return std::min({wanted, processors, pending.size()});
}

}  // namespace

void prefetch_regions(database& db, addr_t start, addr_t end) {
  if (!db.decode_region) return;
  const std::vector<region*> pending = undecoded_regions(db, start, end);
  if (pending.empty()) return;
  // The largest regions go first, so that no thread is left with a big
  // one at the end while the others wait.
  std::vector<region*> ordered = pending;
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const region* a, const region* b) { return a->end - a->start > b->end - b->start; });
  std::atomic<std::size_t> next{0};
  const auto work = [&db, &ordered, &next]() noexcept {
    for (std::size_t i = next++; i < ordered.size(); i = next++) decode_one(db, *ordered[i]);
  };
  std::vector<std::jthread> helpers;
  const std::size_t threads = thread_count(ordered);
  try {
    for (std::size_t i = 1; i < threads; ++i) helpers.emplace_back(work);
  } catch (...) {
    // Fewer threads than wanted: the ones running and this one do it all.
  }
  work();
}

}  // namespace kernel::binary
