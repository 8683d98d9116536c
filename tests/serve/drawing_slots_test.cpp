// The slots that layouts take: never more at once than there are, and
// never every one by large layouts; a layout nobody waits for is given up.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "serve/drawing_slots.h"

namespace {

const auto NOBODY = [] { return false; };  // a take that cannot wait

TEST(DrawingSlots, LargeLayoutsLeaveTheKeptSlotsToSmallOnes) {
  server::drawing_slots slots(4, 1);
  std::vector<server::drawing_slots::slot> held;
  for (int i = 0; i < 3; ++i) {
    std::optional<server::drawing_slots::slot> large = slots.take(true, NOBODY);
    ASSERT_TRUE(large) << i;
    held.push_back(std::move(*large));
  }
  EXPECT_FALSE(slots.take(true, NOBODY));  // a fourth large one would shut out small ones
  std::optional<server::drawing_slots::slot> small = slots.take(false, NOBODY);
  ASSERT_TRUE(small);
  EXPECT_FALSE(slots.take(false, NOBODY));  // all four taken

  held.pop_back();  // a large one ends: its slot is anyone's
  EXPECT_TRUE(slots.take(true, NOBODY));
  EXPECT_TRUE(slots.take(false, NOBODY));
}

TEST(DrawingSlots, SmallLayoutsMayTakeEverySlot) {
  server::drawing_slots slots(3, 1);
  std::vector<server::drawing_slots::slot> held;
  for (int i = 0; i < 3; ++i) {
    std::optional<server::drawing_slots::slot> small = slots.take(false, NOBODY);
    ASSERT_TRUE(small) << i;
    held.push_back(std::move(*small));
  }
  EXPECT_FALSE(slots.take(false, NOBODY));
  EXPECT_FALSE(slots.take(true, NOBODY));
  held.clear();
  EXPECT_TRUE(slots.take(true, NOBODY));
}

TEST(DrawingSlots, AWaitingLayoutGetsTheSlotGivenBackOrIsGivenUp) {
  server::drawing_slots slots(1, 0);
  std::optional<server::drawing_slots::slot> first = slots.take(false, NOBODY);
  ASSERT_TRUE(first);
  int asked = 0;
  // Asked while it waits; the first answer lets the slot go, so the wait
  // ends with the slot, however long it took.
  std::optional<server::drawing_slots::slot> second = slots.take(false, [&] {
    if (++asked == 1) first.reset();
    return true;
  });
  EXPECT_TRUE(second);
  EXPECT_GE(asked, 1);

  int given_up_after = 0;
  EXPECT_FALSE(slots.take(false, [&] { return ++given_up_after < 3; }));
  EXPECT_EQ(given_up_after, 3);
}

}  // namespace
