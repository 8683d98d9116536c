// The index beside every list: each key finds the position it was first
// given, however the table grows and wherever keys collide, and a table
// that cannot grow keeps what it had. Lists index addresses, and edges
// pairs of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "analysis/position_index.h"
#include "analysis/slot_array.h"
#include "host/host.h"

namespace {

template <typename Key>
class position_index_test : public testing::Test {
 protected:
  // Addresses a function holds, pairs of them as edges make, and keys that
  // differ only in their top bits, which a plain modulo would leave out.
  // No two are equal: the first two kinds are even and apart, the last odd.
  static Key key_of(std::int32_t i) {
    constexpr int BITS = 8 * sizeof(Key);
    const auto n = static_cast<Key>(i);
    switch (i % 3) {
      case 0: return static_cast<Key>(0x401000u + 4u * n);
      case 1: return BITS == 64 ? static_cast<Key>((std::uint64_t{0x401000u + n} << 32) | 0x402000u)
                                : static_cast<Key>(0x10000000u + 4u * n);
      default: return static_cast<Key>((n << (BITS - 17)) | 1u);
    }
  }
};

using key_types = testing::Types<addr_t, std::uint64_t>;
TYPED_TEST_SUITE(position_index_test, key_types);

TYPED_TEST(position_index_test, every_key_keeps_its_first_position_across_growth) {
  constexpr std::int32_t KEYS = 100'000;
  position_index<TypeParam> index;
  EXPECT_EQ(index.find(this->key_of(0)), 0);
  for (std::int32_t i = 0; i < KEYS; ++i) ASSERT_TRUE(index.insert(this->key_of(i), i + 1)) << i;
  // A key met again keeps the position it was first given.
  for (std::int32_t i = 0; i < KEYS; i += 7) ASSERT_TRUE(index.insert(this->key_of(i), KEYS + 1));
  for (std::int32_t i = 0; i < KEYS; ++i) ASSERT_EQ(index.find(this->key_of(i)), i + 1) << i;
  EXPECT_EQ(index.find(TypeParam{0x401001u}), 0);
  EXPECT_EQ(index.find(this->key_of(KEYS + 2)), 0);

  index.clear();
  EXPECT_EQ(index.find(this->key_of(1)), 0);
  EXPECT_TRUE(index.insert(this->key_of(1), 5));
  EXPECT_EQ(index.find(this->key_of(1)), 5);
}

int allocations_left = 0;
void* refuse_when_spent(void* memory, std::size_t bytes) noexcept {
  if (allocations_left == 0) return nullptr;
  --allocations_left;
  return std::realloc(memory, bytes);
}

TYPED_TEST(position_index_test, a_table_that_cannot_grow_keeps_every_position) {
  position_index<TypeParam> index;
  allocations_left = 1;  // the first table, then nothing
  slot_memory::reallocate = refuse_when_spent;
  std::int32_t inserted = 0;
  while (index.insert(this->key_of(inserted), inserted + 1)) ++inserted;
  slot_memory::reallocate = slot_memory::c_reallocate;

  ASSERT_GT(inserted, 0);
  for (std::int32_t i = 0; i < inserted; ++i) EXPECT_EQ(index.find(this->key_of(i)), i + 1) << i;
  EXPECT_EQ(index.find(this->key_of(inserted)), 0);
  // With memory again, the table grows from where it stopped.
  EXPECT_TRUE(index.insert(this->key_of(inserted), inserted + 1));
  EXPECT_EQ(index.find(this->key_of(inserted)), inserted + 1);
}

}  // namespace
