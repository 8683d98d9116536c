// Large blocks get pages of their own, even after a larger one was freed:
// the C library would otherwise keep such blocks in its arenas from then on,
// where memory freed below a block still in use cannot be given back.
#include <gtest/gtest.h>

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "common/system_memory.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QTRELL_ALLOCATOR_REPLACED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QTRELL_ALLOCATOR_REPLACED 1
#endif
#endif

TEST(system_memory, a_large_block_is_mapped_on_its_own_after_a_larger_one_was_freed) {
#if !defined(__GLIBC__) || defined(QTRELL_ALLOCATOR_REPLACED)
  GTEST_SKIP() << "only the C library's own allocator maps large blocks on their own";
#else
  constexpr std::size_t LARGER = 16u << 20;
  constexpr std::size_t LARGE = 2u << 20;
  kernel::give_large_blocks_pages_of_their_own();
  // Held in a volatile pointer, so that the compiler keeps each allocation.
  void* volatile block = std::malloc(LARGER);
  std::free(block);

  const std::size_t mapped_before = mallinfo2().hblks;
  block = std::malloc(LARGE);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(mallinfo2().hblks, mapped_before + 1);
  std::free(block);
  EXPECT_EQ(mallinfo2().hblks, mapped_before);
#endif
}

}  // namespace
