#include "loader/function_prefetch.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "loader/region_pieces.h"
#include "kernel/host_state.h"

namespace kernel::binary {
namespace {

// A batch ends at a count of functions or of their bytes, whichever comes
// first: a text takes a few dozen bytes.
constexpr std::size_t BATCH_FUNCTIONS = 2048;

// A function whose decoding on the one thread that works on it would hold
// that work up: one cut into pieces (see region_pieces).
constexpr addr_t LARGE_FUNCTION_BYTES = 32 * 1024;

// Decodes the regions that work on numbers[first, next) may touch first:
// those of its functions, the gap before the first, and the next
// function's first bytes, where the item after the last one lies.
void decode_batch(std::span<const std::int32_t> numbers, std::size_t first, std::size_t next) {
  database& db = host().db;
  const auto first_number = static_cast<std::size_t>(numbers[first]);
  const auto last_number = static_cast<std::size_t>(numbers[next - 1]);
  const addr_t start = first_number > 0 ? db.functions[first_number - 1].end : db.functions[first_number].start;
  const addr_t end = last_number + 1 < db.functions.size() ? db.functions[last_number + 1].start + 1 : NO_ADDR;
  db.decode_ahead(std::min(start, db.functions[first_number].start), end, true);
}

// The large functions of numbers[first, next), each as [start, end).
std::vector<std::pair<addr_t, addr_t>> large_functions(std::span<const std::int32_t> numbers, std::size_t first,
                                                       std::size_t next) {
  const database& db = host().db;
  std::vector<std::pair<addr_t, addr_t>> large;
  for (std::size_t i = first; i < next; ++i) {
    const function& f = db.functions[static_cast<std::size_t>(numbers[i])];
    if (f.end - f.start >= LARGE_FUNCTION_BYTES) large.emplace_back(f.start, f.end);
  }
  return large;
}

}  // namespace

std::size_t run_end(std::span<const std::int32_t> numbers, std::size_t first, std::size_t most_functions,
                    std::size_t most_bytes) {
  const database& db = host().db;
  std::size_t bytes = 0;
  std::size_t next = first;
  while (next < numbers.size() && next - first < most_functions) {
    const function& f = db.functions[static_cast<std::size_t>(numbers[next])];
    if (next > first && bytes + (f.end - f.start) > most_bytes) break;
    bytes += f.end - f.start;
    ++next;
  }
  return next;
}

void prefetch_function_at(addr_t ea) {
  database& db = host().db;
  const function* f = db.function_by_number(db.function_number(ea));
  if (f == nullptr || !db.decode_regions) return;
  cut_region_at(db, f->start);  // cuts regions, never functions
  db.decode_ahead(f->start, f->end, true);
}

function_prefetch::function_prefetch(std::span<const std::int32_t> numbers, std::size_t batch_bytes,
                                     decoded_ahead ahead)
    : numbers_(numbers), batch_bytes_(batch_bytes), ahead_(ahead) {
  cut_large_regions(host().db);
  // The largest function is held whole in its turn anyway: batches as
  // large let the large functions be worked on together, each on a
  // processor of its own, instead of one after another.
  const database& db = host().db;
  for (const std::int32_t number : numbers) {
    const function& f = db.functions[static_cast<std::size_t>(number)];
    batch_bytes_ = std::max<std::size_t>(batch_bytes_, f.end - f.start);
  }
}

function_prefetch::~function_prefetch() { host().db.release_regions(0, NO_ADDR); }

std::size_t function_prefetch::before(std::size_t i) {
  if (i < next_ || i >= numbers_.size()) return next_;
  // The batch before lets go of every decoded region, freed while this one
  // is decoded and worked on. The memory goes back to the system too: the
  // threads' allocator arenas would otherwise each keep what was freed in
  // them.
  release_.start(host().db.take_decoded_items(0, NO_ADDR));
  next_ = run_end(numbers_, i, BATCH_FUNCTIONS, batch_bytes_);
  // Decoding ahead fills every processor's share of memory at once: it
  // waits for the memory of the batch before, lest both be held together.
  if (ahead_ == decoded_ahead::every_function) {
    release_.wait();
    decode_batch(numbers_, i, next_);
  } else if (const auto large = large_functions(numbers_, i, next_); !large.empty()) {
    release_.wait();
    host().db.decode_ahead(large, true);
  }
  return next_;
}

}  // namespace kernel::binary
