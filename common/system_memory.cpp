#include "common/system_memory.h"

// Any header of the C library says whether it is glibc.
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kernel {
namespace {

// Blocks of this size and more are mapped on their own. Fixing the size
// also stops the allocator raising it each time such a block is freed,
// which would soon leave every large block in the arenas again.
constexpr int OWN_PAGES_FROM_BYTES = 1 << 20;

}  // namespace

void give_large_blocks_pages_of_their_own() noexcept {
#if defined(__GLIBC__)
  static_cast<void>(mallopt(M_MMAP_THRESHOLD, OWN_PAGES_FROM_BYTES));
#endif
}

void give_back_free_memory() noexcept {
#if defined(__GLIBC__)
  static_cast<void>(malloc_trim(0));
#endif
}

}  // namespace kernel
