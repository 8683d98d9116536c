// The array beneath every list: its room grows exactly as asked and keeps
// what was written, however the allocation beneath it grows.
#include <gtest/gtest.h>

#include <cstdint>

#include "analysis/slot_array.h"

namespace {

TEST(slot_array, grows_in_steps_of_ten_keeping_every_slot) {
  slot_array<std::uint32_t> slots;
  ASSERT_TRUE(slots.create(10));
  EXPECT_EQ(slots.room(), 10);
  for (std::int32_t i = 0; i < 10; ++i) EXPECT_EQ(slots[i], 0u) << i;

  for (std::int32_t room = 20; room <= 1000; room += 10) {
    for (std::int32_t i = room - 20; i < room - 10; ++i) slots[i] = 0xA000u + static_cast<std::uint32_t>(i);
    ASSERT_TRUE(slots.grow(room));
    ASSERT_EQ(slots.room(), room);
  }
  for (std::int32_t i = 0; i < 990; ++i) ASSERT_EQ(slots[i], 0xA000u + static_cast<std::uint32_t>(i)) << i;

  slots.release();
  EXPECT_FALSE(slots.exists());
  EXPECT_EQ(slots.room(), 0);
}

// A debug build stops at a slot outside the room, where a release build
// would read or write past the allocation.
TEST(slot_array_DeathTest, a_slot_outside_the_room_stops_a_debug_build) {
#ifdef NDEBUG
  GTEST_SKIP() << "asserts are compiled out of this build";
#else
  slot_array<std::uint32_t> slots;
  ASSERT_TRUE(slots.create(10));
  ASSERT_TRUE(slots.grow(20));
  const slot_array<std::uint32_t>& read_only = slots;
  for (const std::int32_t outside : {-1, 20, 25}) {
    SCOPED_TRACE(outside);
    EXPECT_DEATH(slots[outside] = 1, "position < room_");
    EXPECT_DEATH(static_cast<void>(read_only[outside]), "position < room_");
  }
  slots.release();
  EXPECT_DEATH(static_cast<void>(read_only[0]), "position < room_");
#endif
}

}  // namespace
