#include "index/sketch.h"

#include <algorithm>
#include <limits>

#include <xxhash.h>

namespace indexing {
namespace {

sketch_minimum seeded_hash(std::uint64_t value, std::size_t seed) {
  return static_cast<sketch_minimum>(XXH3_64bits_withSeed(&value, sizeof value, seed + 1));
}

}  // namespace

std::optional<sketch> sketch_of(std::span<const std::uint64_t> blocks) {
  if (blocks.size() < SKETCHED_BLOCKS) return std::nullopt;
  sketch s;
  s.minima.fill(std::numeric_limits<sketch_minimum>::max());
  for (const std::uint64_t block : blocks) {
    for (std::size_t i = 0; i < SKETCH_MINIMA; ++i) s.minima[i] = std::min(s.minima[i], seeded_hash(block, i));
  }
  return s;
}

double estimated_similarity(const sketch& a, const sketch& b) {
  std::size_t equal = 0;
  for (std::size_t i = 0; i < SKETCH_MINIMA; ++i) {
    equal += static_cast<stored_minimum>(a.minima[i]) == static_cast<stored_minimum>(b.minima[i]) ? 1U : 0U;
  }
  return static_cast<double>(equal) / static_cast<double>(SKETCH_MINIMA);
}

std::array<std::int32_t, SKETCH_BANDS> band_keys(const sketch& s) {
  std::array<std::int32_t, SKETCH_BANDS> keys{};
  // The minima's bytes little-endian, the same on every host.
  std::array<unsigned char, SKETCH_MINIMA * sizeof(sketch_minimum)> bytes{};
  for (std::size_t i = 0; i < SKETCH_MINIMA; ++i) {
    for (std::size_t b = 0; b < sizeof(sketch_minimum); ++b) {
      bytes[i * sizeof(sketch_minimum) + b] = static_cast<unsigned char>(s.minima[i] >> (8 * b));
    }
  }
  for (std::size_t band = 0; band < SKETCH_BANDS; ++band) {
    // The band's number is the seed, so that equal minima in two bands
    // make two keys.
    const std::size_t width = SKETCH_ROWS * sizeof(sketch_minimum);
    const std::uint64_t key = XXH3_64bits_withSeed(bytes.data() + band * width, width, band);
    keys[band] = static_cast<std::int32_t>(key & ((1U << BAND_KEY_BITS) - 1));
  }
  return keys;
}

std::array<unsigned char, SKETCH_BYTES> sketch_bytes(const sketch& s) {
  std::array<unsigned char, SKETCH_BYTES> bytes{};
  for (std::size_t i = 0; i < SKETCH_MINIMA; ++i) bytes[i] = static_cast<stored_minimum>(s.minima[i]);
  return bytes;
}

std::optional<sketch> sketch_from_bytes(std::span<const unsigned char> bytes) {
  if (bytes.size() != SKETCH_BYTES) return std::nullopt;
  sketch s;
  for (std::size_t i = 0; i < SKETCH_MINIMA; ++i) s.minima[i] = bytes[i];
  return s;
}

}  // namespace indexing
