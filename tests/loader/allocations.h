// This test program's operator new: it counts the bytes the heap holds, to
// hold a load's peak memory against the size of its input, and can be told
// to refuse every allocation, to reach what runs when memory runs out.
#pragma once

#include <cstddef>

namespace test {

// The most bytes held at once since it was made, beyond what was held then.
class peak_allocation {
 public:
  peak_allocation();
  [[nodiscard]] std::size_t bytes() const;

 private:
  std::size_t held_at_start_;
};

// Every allocation fails while one lives, on every thread.
class refused_allocations {
 public:
  refused_allocations();
  ~refused_allocations();
  refused_allocations(const refused_allocations&) = delete;
  refused_allocations& operator=(const refused_allocations&) = delete;
};

}  // namespace test
