// The index beside every list: each key finds the position it was first
// given, however the table grows and wherever keys collide, and a table
// that cannot grow keeps what it had.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "analysis/position_index.h"
#include "analysis/slot_array.h"

namespace {

// Addresses a function holds, edge keys (two addresses) and keys that differ
// only in bits the table's size leaves out of a plain modulo.
std::uint64_t key_of(std::int32_t i) {
  switch (i % 3) {
    case 0: return 0x401000u + 3u * static_cast<std::uint64_t>(i);
    case 1: return (std::uint64_t{0x401000u + static_cast<std::uint32_t>(i)} << 32) | 0x402000u;
    default: return static_cast<std::uint64_t>(i) << 40;
  }
}

TEST(position_index, every_key_keeps_its_first_position_across_growth) {
  constexpr std::int32_t KEYS = 100'000;
  position_index index;
  EXPECT_EQ(index.find(key_of(0)), 0);
  for (std::int32_t i = 0; i < KEYS; ++i) ASSERT_TRUE(index.insert(key_of(i), i + 1)) << i;
  // A key met again keeps the position it was first given.
  for (std::int32_t i = 0; i < KEYS; i += 7) ASSERT_TRUE(index.insert(key_of(i), KEYS + 1));
  for (std::int32_t i = 0; i < KEYS; ++i) ASSERT_EQ(index.find(key_of(i)), i + 1) << i;
  EXPECT_EQ(index.find(0x401001u), 0);
  EXPECT_EQ(index.find(std::uint64_t{KEYS + 1} << 40), 0);

  index.clear();
  EXPECT_EQ(index.find(key_of(1)), 0);
  EXPECT_TRUE(index.insert(key_of(1), 5));
  EXPECT_EQ(index.find(key_of(1)), 5);
}

int allocations_left = 0;
void* refuse_when_spent(void* memory, std::size_t bytes) noexcept {
  if (allocations_left == 0) return nullptr;
  --allocations_left;
  return std::realloc(memory, bytes);
}

TEST(position_index, a_table_that_cannot_grow_keeps_every_position) {
  position_index index;
  allocations_left = 1;  // the first table, then nothing
  slot_memory::reallocate = refuse_when_spent;
  std::int32_t inserted = 0;
  while (index.insert(key_of(inserted), inserted + 1)) ++inserted;
  slot_memory::reallocate = slot_memory::c_reallocate;

  ASSERT_GT(inserted, 0);
  for (std::int32_t i = 0; i < inserted; ++i) EXPECT_EQ(index.find(key_of(i)), i + 1) << i;
  EXPECT_EQ(index.find(key_of(inserted)), 0);
  // With memory again, the table grows from where it stopped.
  EXPECT_TRUE(index.insert(key_of(inserted), inserted + 1));
  EXPECT_EQ(index.find(key_of(inserted)), inserted + 1);
}

}  // namespace
