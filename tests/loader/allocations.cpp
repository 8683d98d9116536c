/*
 * Replaces the program's global operator new and delete so that allocations pass through one pair
 * of functions sharing atomic counters. Allocating raises the held total and, if needed, the peak;
 * releasing lowers only the total. The test classes reset the peak or switch refusal on and off.
 */
#include "tests/loader/allocations.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> held{0};
std::atomic<std::size_t> peak{0};
std::atomic<bool> refusing{false};

void* allocate(std::size_t size) noexcept {
  if (refusing.load(std::memory_order_relaxed)) return nullptr;
  // malloc(0) may return null, which would look like exhausted memory.
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) return nullptr;
  // The usable size, not the requested one, is counted, since release can ask for it again and
  // subtract the same amount.
  const std::size_t now = held.fetch_add(::malloc_usable_size(memory), std::memory_order_relaxed) +
                          ::malloc_usable_size(memory);
  std::size_t seen = peak.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so a higher peak from another thread ends the loop.
  while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
  return memory;
}

void release(void* memory) noexcept {
  if (memory == nullptr) return;
  held.fetch_sub(::malloc_usable_size(memory), std::memory_order_relaxed);
  std::free(memory);
}

}  // namespace

void* operator new(std::size_t size) {
  void* memory = allocate(size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* memory) noexcept { release(memory); }
void operator delete(void* memory, std::size_t) noexcept { release(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { release(memory); }

namespace test {

peak_allocation::peak_allocation() : held_at_start_(held.load()) { peak.store(held_at_start_); }

std::size_t peak_allocation::bytes() const {
  const std::size_t most = peak.load();
  // A later peak_allocation may reset the peak below this start; the test keeps the unsigned
  // difference from wrapping.
  return most > held_at_start_ ? most - held_at_start_ : 0;
}

refused_allocations::refused_allocations() { refusing.store(true); }
refused_allocations::~refused_allocations() { refusing.store(false); }

}  // namespace test
