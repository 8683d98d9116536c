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

// Minima of 16 bits, from which the bands are made; the index keeps 8 bits
// of each (stored_minimum), which collide by chance once in 256 and so add
// at most 0.004 to an estimate, far below its own error.
using sketch_minimum = std::uint16_t;
using stored_minimum = std::uint8_t;

struct sketch {
  std::array<sketch_minimum, SKETCH_MINIMA> minima{};
  friend bool operator==(const sketch&, const sketch&) = default;
};

// The sketch of a function's block hashes (sorted, each repeat made
// distinct); nullopt for fewer than SKETCHED_BLOCKS blocks.
std::optional<sketch> sketch_of(std::span<const std::uint64_t> blocks);

// The share of equal minima, as stored: an estimate of the Jaccard index.
double estimated_similarity(const sketch& a, const sketch& b);

// One key per band, held in the index: functions sharing a key are
// candidates for each other. 24 bits of the band's 32, which SQLite stores
// in 3 bytes: over 1.7 million sketches, a query's 12 keys meet about one
// function by chance, which its sketch then turns away.
inline constexpr unsigned BAND_KEY_BITS = 24;
std::array<std::int32_t, SKETCH_BANDS> band_keys(const sketch& s);

// The sketch as the index stores it (the low 8 bits of each minimum), and
// back; nullopt for a blob of another size. A sketch read back makes no
// band keys of its own: its bands are in the index already.
inline constexpr std::size_t SKETCH_BYTES = SKETCH_MINIMA * sizeof(stored_minimum);
std::array<unsigned char, SKETCH_BYTES> sketch_bytes(const sketch& s);
std::optional<sketch> sketch_from_bytes(std::span<const unsigned char> bytes);

}  // namespace indexing
