#include "serve/drawing_slots.h"

#include <chrono>

namespace server {
namespace {

// How often a waiting layout asks whether it is still wanted.
constexpr std::chrono::milliseconds WANTED_CHECK{100};

}  // namespace

drawing_slots::drawing_slots(std::size_t slots, std::size_t kept_for_small)
    : slots_(slots), kept_for_small_(kept_for_small < slots ? kept_for_small : slots - 1) {}

drawing_slots::slot::~slot() {
  if (owner_) owner_->give_back(large_);
}

bool drawing_slots::free_for(bool large) const {
  return taken_ < slots_ && (!large || taken_large_ < slots_ - kept_for_small_);
}

std::optional<drawing_slots::slot> drawing_slots::take(bool large, const std::function<bool()>& wanted) {
  std::unique_lock lock(mutex_);
  while (!free_for(large)) {
    lock.unlock();  // `wanted` may look at anything, slots too
    const bool still_wanted = wanted();
    lock.lock();
    if (!still_wanted) return std::nullopt;
    if (!free_for(large)) freed_.wait_for(lock, WANTED_CHECK);
  }
  ++taken_;
  if (large) ++taken_large_;
  return slot(*this, large);
}

void drawing_slots::give_back(bool large) {
  {
    std::lock_guard lock(mutex_);
    --taken_;
    if (large) --taken_large_;
  }
  freed_.notify_all();
}

}  // namespace server
