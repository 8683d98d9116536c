#include "kernel/item_details.h"

#include <memory>
#include <utility>

namespace kernel {
namespace {

std::atomic_ref<const item_detail*> detail_of(const item& x) noexcept { return std::atomic_ref(x.detail); }

}  // namespace

item_details::~item_details() {
  for (node* next = head_.load(std::memory_order_acquire); next != nullptr;) {
    const std::unique_ptr<node> owned(next);
    next = owned->next;
  }
}

const item_detail* item_details::published(const item& x) noexcept {
  return detail_of(x).load(std::memory_order_acquire);
}

const item_detail& item_details::publish(const item& x, item_detail made) {
  auto made_node = std::make_unique<node>(node{.detail = std::move(made), .next = nullptr});
  const item_detail* expected = nullptr;
  if (!detail_of(x).compare_exchange_strong(expected, &made_node->detail, std::memory_order_acq_rel,
                                            std::memory_order_acquire)) {
    return *expected;  // another thread published first; ours goes
  }
  // Published: the list owns it from now on.
  node* const added = made_node.release();
  added->next = head_.load(std::memory_order_relaxed);
  while (!head_.compare_exchange_weak(added->next, added, std::memory_order_release, std::memory_order_relaxed)) {
  }
  return added->detail;
}

}  // namespace kernel
