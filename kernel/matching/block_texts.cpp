/*
 * Hashes each block's normalized text in one pass over the instructions, then sorts so that equal
 * hashes lie side by side. Repeats are replaced by values derived from the hash and their count,
 * and a second sort restores the order those replacements break.
 */
#include "kernel/matching/block_texts.h"

#include <algorithm>
#include <cstring>

namespace kernel::matching {
namespace {

constexpr std::uint64_t FNV_OFFSET = 0xcbf29ce484222325ULL;
constexpr std::uint64_t FNV_PRIME = 0x100000001b3ULL;

std::uint64_t fnv1a(std::uint64_t hash, const char* text, std::size_t length) noexcept {
  for (std::size_t i = 0; i < length; ++i) {
    hash = (hash ^ static_cast<unsigned char>(text[i])) * FNV_PRIME;
  }
  return hash;
}

// A well-spread value for the n-th repeat of a hash (the finalizer of
// splitmix64), so that repeats do not collide with other blocks.
std::uint64_t repeat_of(std::uint64_t hash, std::uint64_t n) noexcept {
  std::uint64_t z = hash + n * 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

}  // namespace

std::vector<std::uint64_t> block_text_hashes(const function_graph& graph) {
  std::vector<std::uint64_t> hashes;
  char text[1024];
  std::uint64_t hash = FNV_OFFSET;
  for (std::int32_t i = 1; i <= graph.insn_count; ++i) {
    const addr_t ea = graph.insns[i];
    // Instructions count from 1, and the first opens the first block; without i > 1 an empty
    // block's hash would be pushed.
    if (i > 1 && graph.is_node(ea)) {
      hashes.push_back(hash);
      hash = FNV_OFFSET;
    }
    if (graph.normalize_insn(ea, text)) hash = fnv1a(hash, text, std::strlen(text));
    hash = fnv1a(hash, "\n", 1);
  }
  if (graph.insn_count > 0) hashes.push_back(hash);

  std::sort(hashes.begin(), hashes.end());
  std::uint64_t previous = 0;
  std::uint64_t repeats = 0;
  for (std::size_t i = 0; i < hashes.size(); ++i) {
    const std::uint64_t original = hashes[i];
    // Compares the hashes as first computed, since hashes[i] may be overwritten below: H, H, H
    // becomes H, repeat_of(H, 1), repeat_of(H, 2).
    repeats = i > 0 && original == previous ? repeats + 1 : 0;
    previous = original;
    if (repeats > 0) hashes[i] = repeat_of(original, repeats);
  }
  std::sort(hashes.begin(), hashes.end());
  return hashes;
}

}  // namespace kernel::matching
