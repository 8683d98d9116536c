// The blocks of an analysed function as the similarity round compares
// them, and the measure itself.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analysis/function_graph.h"
#include "matching/block_texts.h"
#include "matching/made_up_name.h"
#include "matching/similarity.h"
#include "tests/support/test_host.h"

namespace {

using test::code;

// The texts of the database's function 0, from what its analysis gave the
// digest and normalized anew; both ways must agree.
kernel::matching::function_texts texts_of(std::vector<kernel::item_record> items, addr_t start, addr_t end) {
  test::scoped_database db{std::move(items), {test::function(start, end, "f")}};
  kernel::digested_texts& digested = kernel::digested_on_this_thread();
  digested.keep = true;
  digested.clear();
  const auto graph = std::make_unique<function_graph>(0);
  graph->analyze();
  const auto from_digest = kernel::matching::function_texts_of(*graph, digested);
  EXPECT_GT(digested.count(), 0u);
  const auto normalized = kernel::matching::function_texts_of(*graph, kernel::digested_texts{});
  EXPECT_EQ(from_digest.blocks, normalized.blocks);
  EXPECT_EQ(from_digest.shape, normalized.shape);
  graph->release();
  return from_digest;
}

std::vector<std::uint64_t> hashes_of(std::vector<kernel::item_record> items, addr_t start, addr_t end) {
  return texts_of(std::move(items), start, end).blocks;
}

// push; jz over; mov eax, 1; over: retn - three blocks.
std::vector<kernel::item_record> three_blocks(addr_t at, const std::string& moved) {
  return {code(at, 1, "push", NO_ADDR, false, {"ebp"}), code(at + 1, 2, "jz", at + 8, false, {"loc_X"}),
          code(at + 3, 5, "mov", NO_ADDR, false, {"eax", moved}), code(at + 8, 1, "retn")};
}

TEST(BlockTexts, OneSortedHashPerBlockWhereverTheCodeLies) {
  const auto here = hashes_of(three_blocks(0x1000, "1"), 0x1000, 0x1009);
  const auto there = hashes_of(three_blocks(0x5000, "1"), 0x5000, 0x5009);
  EXPECT_EQ(here.size(), 3u);
  EXPECT_TRUE(std::is_sorted(here.begin(), here.end()));
  EXPECT_EQ(here, there);

  // One operand changed changes that block's hash only.
  const auto edited = hashes_of(three_blocks(0x1000, "2"), 0x1000, 0x1009);
  EXPECT_EQ(kernel::matching::shared_count(here, edited), 2u);
}

TEST(BlockTexts, RepeatedBlocksCountOncePerBlock) {
  // Two blocks of one "retn" each: two distinct values, so that a copy with
  // one of them gone is not the same multiset.
  const auto twice = hashes_of({code(0x10, 2, "jz", 0x13), code(0x12, 1, "retn"), code(0x13, 1, "retn")}, 0x10, 0x14);
  ASSERT_EQ(twice.size(), 3u);
  EXPECT_NE(twice[0], twice[1]);
  EXPECT_NE(twice[1], twice[2]);
}

// A data item among the instructions gives the digest no text: the texts
// still line up with the code items.
TEST(BlockTexts, DataAmongTheInstructions) {
  const auto with_data = hashes_of({code(0x10, 1, "push", NO_ADDR, false, {"ebp"}), test::data(0x11, 1),
                                    code(0x12, 1, "retn")},
                                   0x10, 0x13);
  EXPECT_EQ(with_data.size(), 1u);
}

// Constants make siblings of one shape; registers and mnemonics do not.
TEST(TextShape, LeavesOutTheNumbersOnly) {
  const auto shape = [](const std::string& operand, const std::string& mnemonic = "mov") {
    return texts_of({code(0x10, 3, mnemonic, NO_ADDR, false, {"rax", operand}), code(0x13, 1, "retn")}, 0x10, 0x14)
        .shape;
  };
  EXPECT_EQ(shape("[rdi+0x1e8]"), shape("[rdi+0x1f0]"));
  EXPECT_EQ(shape("8"), shape("12h"));
  EXPECT_NE(shape("r8"), shape("r9"));
  EXPECT_NE(shape("8"), shape("r8"));
  EXPECT_NE(shape("8", "mov"), shape("8", "add"));
}

TEST(Similarity, JaccardOfSortedSets) {
  struct jaccard_case {
    std::vector<std::uint64_t> a;
    std::vector<std::uint64_t> b;
    double expected;
  };
  const jaccard_case cases[] = {
      {{}, {}, 1.0},           {{1}, {}, 0.0},         {{1, 2}, {1, 2}, 1.0},
      {{1, 2}, {3, 4}, 0.0},   {{1, 2, 3, 4}, {1, 2, 3, 5}, 0.6}, {{1}, {1, 2, 3, 4}, 0.25},
  };
  for (const jaccard_case& c : cases) {
    EXPECT_DOUBLE_EQ(kernel::matching::jaccard(c.a, c.b), c.expected);
    EXPECT_DOUBLE_EQ(kernel::matching::jaccard(c.b, c.a), c.expected);
  }
}

TEST(MadeUpName, OnlyTheNameTheHostMakesFromTheStart) {
  struct name_case {
    const char* name;
    addr_t start;
    bool made_up;
  };
  const name_case cases[] = {
      {"sub_401000", 0x401000, true}, {"sub_1159", 0x1159, true},  {"", 0x10, true},
      {"sub_401000", 0x402000, false}, {"sub_401000x", 0x401000, false}, {"sub_00401000", 0x401000, false},
      {"main", 0x401000, false},       {"sub_401a00", 0x401a00, false},
  };
  for (const name_case& c : cases) {
    EXPECT_EQ(kernel::matching::is_made_up_name(c.name, c.start), c.made_up) << c.name;
  }
}

}  // namespace
