/*
 * Shares work on regions out over threads, with decoding as one such use. The thread count follows
 * from the total bytes of code, and each index handed out stands for one region in a list sorted
 * by size.
 */
#include "loader/region_prefetch.h"

#include <algorithm>
#include <vector>

#include "loader/work_spread.h"

namespace kernel::binary {
namespace {

// Bytes of code worth a thread of their own.
constexpr std::size_t BYTES_PER_THREAD = std::size_t{16} * 1024;

// Decodes r; a region that failed stays undecoded for its first lookup.
void decode_one(const std::function<void(region&)>& decode, region& r) noexcept {
  // An exception leaving this noexcept function would end the whole process.
  try {
    decode_region_with(r, decode);
  } catch (...) {
  }
}

}  // namespace

void decode_in_parallel(std::span<region* const> pending, const std::function<void(region&)>& decode) {
  std::vector<region*> undecoded;
  for (region* r : pending) {
    // Decoded regions are dropped first so that their bytes don't add threads.
    if (!r->decoded) undecoded.push_back(r);
  }
  spread_over_regions(undecoded, BYTES_PER_THREAD, [&decode](region& r) { decode_one(decode, r); });
}

void spread_over_regions(std::span<region* const> regions, std::size_t bytes_per_thread,
                         const std::function<void(region&)>& work) {
  std::vector<region*> ordered(regions.begin(), regions.end());
  std::size_t bytes = 0;
  for (const region* r : ordered) bytes += r->end - r->start;
  // Regions of 10, 40 and 20 KB are taken as 40, 20, 10; equal sizes keep the caller's order.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const region* a, const region* b) { return a->end - a->start > b->end - b->start; });
  spread_over_threads(ordered.size(), threads_for(bytes, bytes_per_thread),
                      [&work, &ordered](std::size_t i) { work(*ordered[i]); });
}

}  // namespace kernel::binary
