/*
 * Queues started pictures and collects them in the order they were added, so outcomes are reported
 * in that order even if a later picture is ready first.
 */
#include "viewer/picture_pool.h"

#include <thread>

namespace viewer {

// hardware_concurrency may return 0; at least one worker is needed, or add would take from an
// empty queue.
picture_pool::picture_pool(std::size_t workers, on_finished finished)
    : workers_(workers != 0 ? workers : std::max(1U, std::thread::hardware_concurrency())),
      finished_(std::move(finished)) {}

picture_pool::~picture_pool() { finish_all(); }

void picture_pool::add(pending_picture picture) {
  while (pending_.size() >= workers_) finish_oldest();
  pending_.push_back(std::move(picture));
}

void picture_pool::finish_all() {
  while (!pending_.empty()) finish_oldest();
}

void picture_pool::finish_oldest() {
  pending_picture oldest = std::move(pending_.front());
  pending_.pop_front();
  const picture_outcome outcome = oldest.finish();
  if (finished_) finished_(outcome);
}

}  // namespace viewer
