#include "kernel/item_details.h"

#include <algorithm>
#include <utility>

namespace kernel {
namespace {

constexpr std::size_t FIRST_CHUNK = 4;
constexpr std::size_t LARGEST_CHUNK = 256;

std::atomic_ref<const item_detail*> detail_of(const item& x) noexcept { return std::atomic_ref(x.detail); }

}  // namespace

item_details::chunk::chunk(std::size_t capacity_, chunk* previous_)
    : slots(std::make_unique<std::optional<item_detail>[]>(capacity_)), capacity(capacity_), previous(previous_) {}

item_details::chunk::~chunk() {
  // Chunks let go of the ones before them in turn, not by recursion.
  for (chunk* next = std::exchange(previous, nullptr); next != nullptr;) {
    const std::unique_ptr<chunk> owned(next);
    next = std::exchange(owned->previous, nullptr);
  }
}

item_details::~item_details() { const std::unique_ptr<chunk> owned(latest_.load(std::memory_order_acquire)); }

const item_detail* item_details::published(const item& x) noexcept {
  return detail_of(x).load(std::memory_order_acquire);
}

std::optional<item_detail>& item_details::claim() {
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

const item_detail& item_details::publish(const item& x, item_detail made) {
  if (const item_detail* known = published(x)) return *known;
  std::optional<item_detail>& slot = claim();
  slot.emplace(std::move(made));
  const item_detail* expected = nullptr;
  if (!detail_of(x).compare_exchange_strong(expected, &*slot, std::memory_order_acq_rel, std::memory_order_acquire)) {
    return *expected;  // another thread published first; ours stays unused until the store goes
  }
  return *slot;
}

}  // namespace kernel
