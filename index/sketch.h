// A function's similarity sketch: a MinHash signature of the multiset of
// its blocks' normalized texts (matching/block_texts.h), so that the share
// of equal minima estimates the Jaccard index that `diff`'s similarity
// round computes exactly, and locality-sensitive bands of it, so that an
// index finds the functions likely to be alike without comparing each.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace indexing {

// 12 bands of 2 minima: two functions whose blocks are half alike share a
// band with a probability of 1 - (1 - 0.5^2)^12 = 0.97, at 0.3 alike 0.68,
// at 0.1 alike 0.11 (docs/index.md).
inline constexpr std::size_t SKETCH_ROWS = 2;
inline constexpr std::size_t SKETCH_BANDS = 12;
inline constexpr std::size_t SKETCH_MINIMA = SKETCH_ROWS * SKETCH_BANDS;
// Fewer blocks than this, and the Jaccard index takes only a few coarse
// values: such functions are found by their texts alone.
inline constexpr std::size_t SKETCHED_BLOCKS = 3;

// Minima of 16 bits: two functions' minima collide by chance once in
// 65,536 comparisons, well below the estimate's own error, at half the
// room in the index.
using sketch_minimum = std::uint16_t;

struct sketch {
  std::array<sketch_minimum, SKETCH_MINIMA> minima{};
  friend bool operator==(const sketch&, const sketch&) = default;
};

// The sketch of a function's block hashes (sorted, each repeat made
// distinct); nullopt for fewer than SKETCHED_BLOCKS blocks.
std::optional<sketch> sketch_of(std::span<const std::uint64_t> blocks);

// The share of equal minima: an estimate of the Jaccard index.
double estimated_similarity(const sketch& a, const sketch& b);

// One key per band, held in the index: functions sharing a key are
// candidates for each other. 32 bits, which SQLite stores in 4 bytes: a
// chance collision only adds a candidate that its sketch then turns away.
std::array<std::int32_t, SKETCH_BANDS> band_keys(const sketch& s);

// The sketch as the index stores it (little-endian), and back; nullopt
// for a blob of another size.
inline constexpr std::size_t SKETCH_BYTES = SKETCH_MINIMA * sizeof(sketch_minimum);
std::array<unsigned char, SKETCH_BYTES> sketch_bytes(const sketch& s);
std::optional<sketch> sketch_from_bytes(std::span<const unsigned char> bytes);

}  // namespace indexing
