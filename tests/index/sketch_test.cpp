// The sketch: its estimate of the Jaccard index of two block multisets,
// the bands that make alike functions candidates, and its stored form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "index/sketch.h"
#include "matching/similarity.h"

namespace {

using indexing::sketch_of;

std::vector<std::uint64_t> blocks_from(std::uint64_t first, std::size_t count) {
  std::vector<std::uint64_t> blocks(count);
  std::iota(blocks.begin(), blocks.end(), first);
  for (std::uint64_t& b : blocks) b *= 0x9e3779b97f4a7c15ULL;  // spread out, as text hashes are
  std::sort(blocks.begin(), blocks.end());
  return blocks;
}

std::size_t shared_bands(const indexing::sketch& a, const indexing::sketch& b) {
  const auto ka = indexing::band_keys(a);
  const auto kb = indexing::band_keys(b);
  std::size_t shared = 0;
  for (std::size_t i = 0; i < ka.size(); ++i) shared += ka[i] == kb[i] ? 1U : 0U;
  return shared;
}

TEST(Sketch, TooFewBlocksHaveNone) {
  EXPECT_FALSE(sketch_of(blocks_from(1, indexing::SKETCHED_BLOCKS - 1)));
  EXPECT_TRUE(sketch_of(blocks_from(1, indexing::SKETCHED_BLOCKS)));
}

TEST(Sketch, TheSameBlocksAreAlikeInEveryBand) {
  const auto a = sketch_of(blocks_from(1, 20));
  const auto b = sketch_of(blocks_from(1, 20));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(indexing::estimated_similarity(*a, *b), 1.0);
  EXPECT_EQ(shared_bands(*a, *b), indexing::SKETCH_BANDS);
}

struct overlap_case {
  std::size_t shared;
  std::size_t own;  // blocks of each side's own
};

class SketchEstimate : public testing::TestWithParam<overlap_case> {};

// The estimate stays near the exact index that diff computes: its standard
// error with 24 minima is at most 0.1.
TEST_P(SketchEstimate, IsNearTheJaccardIndex) {
  const overlap_case c = GetParam();
  std::vector<std::uint64_t> a = blocks_from(1, c.shared + c.own);
  std::vector<std::uint64_t> b = blocks_from(1, c.shared);
  const std::vector<std::uint64_t> b_own = blocks_from(100'000, c.own);
  b.insert(b.end(), b_own.begin(), b_own.end());
  std::sort(b.begin(), b.end());
  const double exact = kernel::matching::jaccard(a, b);
  const auto sa = sketch_of(a);
  const auto sb = sketch_of(b);
  ASSERT_TRUE(sa && sb);
  EXPECT_NEAR(indexing::estimated_similarity(*sa, *sb), exact, 0.25) << "exact " << exact;
}

INSTANTIATE_TEST_SUITE_P(Overlaps, SketchEstimate,
                         testing::Values(overlap_case{0, 10}, overlap_case{10, 10}, overlap_case{30, 10},
                                         overlap_case{50, 2}, overlap_case{5, 40}));

TEST(Sketch, DisjointBlocksShareNoBand) {
  const auto a = sketch_of(blocks_from(1, 30));
  const auto b = sketch_of(blocks_from(1'000'000, 30));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(shared_bands(*a, *b), 0U);
}

TEST(Sketch, StoredBytesReadBack) {
  const auto s = sketch_of(blocks_from(7, 12));
  ASSERT_TRUE(s);
  const auto bytes = indexing::sketch_bytes(*s);
  const auto read = indexing::sketch_from_bytes(bytes);
  ASSERT_TRUE(read);
  EXPECT_EQ(indexing::sketch_bytes(*read), bytes);
  // What is stored estimates as the whole sketch does.
  EXPECT_EQ(indexing::estimated_similarity(*read, *s), 1.0);
  const auto other = sketch_of(blocks_from(500, 12));
  ASSERT_TRUE(other);
  EXPECT_EQ(indexing::estimated_similarity(*read, *other), indexing::estimated_similarity(*s, *other));
  EXPECT_FALSE(indexing::sketch_from_bytes(std::span(bytes).first(bytes.size() - 1)));
}

}  // namespace
