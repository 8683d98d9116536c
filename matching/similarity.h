// How alike two functions are: the Jaccard index of their blocks'
// normalized texts, taken as multisets (see block_texts.h). 1 for the same
// blocks, 0 for none in common.
#pragma once

#include <cstdint>
#include <span>

namespace kernel::matching {

// Both sorted, without repeats.
std::size_t shared_count(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b);
double jaccard(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b);

}  // namespace kernel::matching
