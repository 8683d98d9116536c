#include "kernel/item_details.h"

#include <algorithm>
#include <span>
#include <utility>

namespace kernel {
namespace {

constexpr std::size_t FIRST_CHUNK = 4;
constexpr std::size_t LARGEST_CHUNK = 256;
// A detail takes a few dozen words.
constexpr std::size_t FIRST_WORD_CHUNK = 64;
constexpr std::size_t LARGEST_WORD_CHUNK = 16384;

// Lets go of a list of chunks linked back through `previous`, one after
// another rather than by recursion.
template <typename Chunk>
void let_go_of_list(Chunk* first) {
  for (Chunk* next = first; next != nullptr;) {
    const std::unique_ptr<Chunk> owned(next);
    next = std::exchange(owned->previous, nullptr);
  }
}

std::atomic_ref<const item_detail*> detail_of(const item& x) noexcept { return std::atomic_ref(x.detail); }

}  // namespace

item_details::chunk::chunk(std::size_t capacity_, chunk* previous_)
    : slots(std::make_unique<item_detail[]>(capacity_)), capacity(capacity_), previous(previous_) {}

item_details::chunk::~chunk() { let_go_of_list(std::exchange(previous, nullptr)); }

item_details::word_chunk::word_chunk(std::size_t capacity_, word_chunk* previous_)
    : words(std::make_unique_for_overwrite<std::uint32_t[]>(capacity_)), capacity(capacity_), previous(previous_) {}

item_details::word_chunk::~word_chunk() { let_go_of_list(std::exchange(previous, nullptr)); }

item_details::~item_details() {
  // The slots go first (the last declared goes first): their details show the words.
  const std::unique_ptr<word_chunk> words(latest_words_.load(std::memory_order_acquire));
  const std::unique_ptr<chunk> slots(latest_.load(std::memory_order_acquire));
}

const item_detail* item_details::published(const item& x) noexcept {
  return detail_of(x).load(std::memory_order_acquire);
}

item_detail& item_details::claim() {
  chunk* latest = latest_.load(std::memory_order_acquire);
  for (;;) {
    if (latest != nullptr) {
      const std::size_t slot = latest->claimed.fetch_add(1, std::memory_order_relaxed);
      if (slot < latest->capacity) return latest->slots[slot];
    }
    const std::size_t capacity = latest != nullptr ? std::min(2 * latest->capacity, LARGEST_CHUNK) : FIRST_CHUNK;
    auto added = std::make_unique<chunk>(capacity, latest);
    // On failure latest is the chunk another thread added meanwhile; ours goes.
    if (latest_.compare_exchange_strong(latest, added.get(), std::memory_order_acq_rel, std::memory_order_acquire)) {
      latest = added.release();
    } else {
      added->previous = nullptr;
    }
  }
}

std::uint32_t* item_details::claim_words(std::size_t count) {
  word_chunk* latest = latest_words_.load(std::memory_order_acquire);
  for (;;) {
    if (latest != nullptr) {
      const std::size_t first = latest->claimed.fetch_add(count, std::memory_order_relaxed);
      if (first <= latest->capacity && count <= latest->capacity - first) return latest->words.get() + first;
    }
    std::size_t capacity = latest != nullptr ? std::min(2 * latest->capacity, LARGEST_WORD_CHUNK) : FIRST_WORD_CHUNK;
    capacity = std::max(capacity, count);
    auto added = std::make_unique<word_chunk>(capacity, latest);
    // On failure latest is the chunk another thread added meanwhile; ours goes.
    if (latest_words_.compare_exchange_strong(latest, added.get(), std::memory_order_acq_rel,
                                              std::memory_order_acquire)) {
      latest = added.release();
    } else {
      added->previous = nullptr;
    }
  }
}

item_detail item_details::kept(const item_detail& made) {
  const std::span<const std::uint32_t> block = made.block();
  if (block.empty()) return {};
  std::uint32_t* room = claim_words(block.size());
  std::copy(block.begin(), block.end(), room);
  return item_detail::showing({room, block.size()});
}

const item_detail& item_details::publish(const item& x, item_detail made) {
  if (const item_detail* known = published(x)) return *known;
  item_detail& slot = claim();
  slot = kept(made);
  const item_detail* expected = nullptr;
  if (!detail_of(x).compare_exchange_strong(expected, &slot, std::memory_order_acq_rel, std::memory_order_acquire)) {
    return *expected;  // another thread published first; ours stays unused until the store goes
  }
  return slot;
}

}  // namespace kernel
