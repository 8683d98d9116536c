// What a batch lets go of is freed on a thread of its own, and all of it
// is freed by the time the next release starts or the owner goes.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "loader/background_release.h"
#include "kernel/item_details.h"

namespace {

// Details whose end notes the thread that freed them.
struct watched_details {
  kernel::item_details details;
  std::atomic<std::thread::id>* freed_on;
  ~watched_details() { freed_on->store(std::this_thread::get_id()); }
};

struct watched {
  std::atomic<std::thread::id> freed_on{};
  std::weak_ptr<kernel::item_details> details;

  // Storage of one released region whose details this watches.
  std::vector<kernel::let_go_items> storage() {
    auto owner = std::make_shared<watched_details>();
    owner->freed_on = &freed_on;
    std::shared_ptr<kernel::item_details> shown(owner, &owner->details);
    details = shown;
    std::vector<kernel::let_go_items> held;
    held.push_back({.items = std::vector<kernel::item>(100), .details = std::move(shown)});
    return held;
  }
  [[nodiscard]] bool freed_elsewhere() const {
    return details.expired() && freed_on.load() != std::thread::id{} && freed_on.load() != std::this_thread::get_id();
  }
};

TEST(BackgroundRelease, FreesOnAThreadOfItsOwnOnceWaitedFor) {
  watched first;
  watched second;
  kernel::binary::background_release release;
  release.start(first.storage());
  release.start(second.storage());  // waits for the first
  EXPECT_TRUE(first.freed_elsewhere());
  release.wait();
  EXPECT_TRUE(second.freed_elsewhere());
  release.wait();  // nothing under way: returns at once
}

TEST(BackgroundRelease, ItsEndWaitsForTheReleaseUnderWay) {
  watched only;
  {
    kernel::binary::background_release release;
    release.start(only.storage());
  }
  EXPECT_TRUE(only.freed_elsewhere());
}

}  // namespace
