/*
 * Gives each item one detail that all threads then share. Both publish paths look for a published
 * detail first, then claim a slot, fill it with its words, and only then swap the slot's address
 * into the item. A thread that loses the swap returns the winner's detail.
 */
#include "kernel/item_details.h"

#include <algorithm>
#include <span>
#include <utility>

namespace kernel {
namespace {

std::atomic_ref<const item_detail*> detail_of(const item& x) noexcept { return std::atomic_ref(x.detail); }

}  // namespace

const item_detail* item_details::published(const item& x) noexcept {
  return detail_of(x).load(std::memory_order_acquire);
}

item_detail item_details::kept(const item_detail& made) {
  const std::span<const std::uint32_t> block = made.block();
  // An empty block claims no words and gives a default detail.
  if (block.empty()) return {};
  std::uint32_t* room = words_.claim(block.size());
  std::copy(block.begin(), block.end(), room);
  return item_detail::showing({room, block.size()});
}

void item_details::expect(std::size_t items) noexcept {
  slots_.expect(items);
  // For 100 items this expects 1,200 words.
  words_.expect(items * WORDS_PER_DETAIL);
}

const item_detail& item_details::publish(const item& x, item_detail made) {
  if (const item_detail* known = published(x)) return *known;
  item_detail& slot = *slots_.claim(1);
  slot = kept(made);
  const item_detail* expected = nullptr;
  // The slot must be complete by now: the release half makes its contents visible with the
  // pointer. On failure, expected holds the winner's pointer, loaded with acquire order.
  if (!detail_of(x).compare_exchange_strong(expected, &slot, std::memory_order_acq_rel, std::memory_order_acquire)) {
    return *expected;  // another thread published first; ours stays unused until the store goes
  }
  return slot;
}

const item_detail& item_details::publish(const item& x, const item_text_views& made) {
  if (const item_detail* known = published(x)) return *known;
  const std::size_t words = item_detail::block_words(made);
  item_detail& slot = *slots_.claim(1);
  slot = item_detail::packed_into({words > 0 ? words_.claim(words) : nullptr, words}, made);
  const item_detail* expected = nullptr;
  if (!detail_of(x).compare_exchange_strong(expected, &slot, std::memory_order_acq_rel, std::memory_order_acquire)) {
    return *expected;  // another thread published first; ours stays unused until the store goes
  }
  return slot;
}

}  // namespace kernel
