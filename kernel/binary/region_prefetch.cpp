#include "kernel/binary/region_prefetch.h"

#include <algorithm>
#include <vector>

#include "kernel/binary/work_spread.h"

namespace kernel::binary {
namespace {

// Bytes of code worth a thread of their own.
constexpr std::size_t BYTES_PER_THREAD = std::size_t{16} * 1024;

// Decodes r; a region that failed stays undecoded for its first lookup.
void decode_one(const std::function<void(region&)>& decode, region& r) noexcept {
  // An exception leaving this noexcept function would end the program, so it stops here and the
  // region keeps its undecoded state.
  try {
    decode_region_with(r, decode);
  } catch (...) {
  }
}

}  // namespace

void decode_in_parallel(std::span<region* const> pending, const std::function<void(region&)>& decode) {
  // The largest first, so that no thread is left with a big one at the end
  // while the others wait.
  std::vector<region*> ordered;
  std::size_t bytes = 0;
  for (region* r : pending) {
    if (r->decoded) continue;
    ordered.push_back(r);
    bytes += r->end - r->start;
  }
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const region* a, const region* b) { return a->end - a->start > b->end - b->start; });
  spread_over_threads(ordered.size(), threads_for(bytes, BYTES_PER_THREAD),
                      [&decode, &ordered](std::size_t i) { decode_one(decode, *ordered[i]); });
}

}  // namespace kernel::binary
