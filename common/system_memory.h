// How the stand-in host hands freed memory back to the system. The C
// library's allocator keeps what is freed for reuse, in one arena per
// thread; a host that analyses on many threads in batches would otherwise
// hold the largest batch of every thread at once.
#pragma once

namespace kernel {

// Large blocks (a region's items, an analysis's lists) get pages of their
// own, given back when freed, instead of the arena's, which a block still in
// use above them would pin. Once at start-up, before any thread starts.
void give_large_blocks_pages_of_their_own() noexcept;

// Gives back the free memory at the top of every arena, between batches.
void give_back_free_memory() noexcept;

}  // namespace kernel
