// The blocks of two versions of a function told apart by their texts.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/function_graph.h"
#include "matching/block_pairing.h"
#include "tests/support/test_host.h"

namespace {

using kernel::matching::block_change;
using kernel::matching::block_text;
using kernel::matching::pair_blocks;
using test::code;

// An unpaired block reads differently by side: in these cases an old one is `changed` and a new
// one `added`, so an edited block shows up once on each side.
constexpr block_change same = block_change::unchanged;
constexpr block_change changed = block_change::changed;
constexpr block_change added = block_change::added;

// Installs a database holding the one function "f", analyses it as function 0 and takes its block
// texts twice, from the digest kept during analysis and with an empty digest. Both ways must
// agree.
std::vector<block_text> blocks_of(std::vector<kernel::item_record> items, addr_t start, addr_t end) {
  test::scoped_database db{std::move(items), {test::function(start, end, "f")}};
  kernel::digested_texts& digested = kernel::digested_on_this_thread();
  // Set before analyze(), so that the analysis runs with keeping switched on.
  digested.keep = true;
  const auto graph = std::make_unique<function_graph>(0);
  graph->analyze();
  auto blocks = kernel::matching::block_texts_of(*graph, digested);
  EXPECT_EQ(blocks, kernel::matching::block_texts_of(*graph, kernel::digested_texts{}));
  graph->release();
  // The digest belongs to the thread and outlives this call: left on and filled, it would carry
  // the old function's texts into the call for the new one.
  digested.keep = false;
  digested.clear();
  return blocks;
}

// push; jz over; mov eax, N; over: retn - three blocks.
std::vector<kernel::item_record> three_blocks(addr_t at, const std::string& moved) {
  // The sizes 1 + 2 + 5 + 1 make the function 9 bytes long, so callers pass `at + 9` as its end.
  // The blocks start at `at`, `at + 3` (after the jump) and `at + 8` (its target); `moved` alters
  // the middle one alone.
  return {code(at, 1, "push", NO_ADDR, false, {"ebp"}), code(at + 1, 2, "jz", at + 8, false, {"loc_X"}),
          code(at + 3, 5, "mov", NO_ADDR, false, {"eax", moved}), code(at + 8, 1, "retn")};
}

TEST(BlockPairing, TheEditedBlockOfAnAnalysedFunction) {
  // The two copies lie at different addresses, so the outer blocks can pair only if neither their
  // place nor the jump's target counts.
  const auto old_blocks = blocks_of(three_blocks(0x1000, "1"), 0x1000, 0x1009);
  const auto new_blocks = blocks_of(three_blocks(0x5000, "2"), 0x5000, 0x5009);
  ASSERT_EQ(old_blocks.size(), 3u);
  EXPECT_EQ(old_blocks[0].start, 0x1000u);
  EXPECT_EQ(old_blocks[1].start, 0x1003u);
  EXPECT_EQ(old_blocks[2].start, 0x1008u);
  const auto changes = pair_blocks(old_blocks, new_blocks);
  EXPECT_EQ(changes.old_blocks, (std::vector{same, changed, same}));
  EXPECT_EQ(changes.new_blocks, (std::vector{same, added, same}));
}

TEST(BlockPairing, ByTextAsAMultiset) {
  struct pairing_case {
    const char* name;
    std::vector<std::uint64_t> old_hashes, new_hashes;
    std::vector<block_change> old_changes, new_changes;
    // In "reordered", old hash 1 is at new index 1, 2 at index 2 and 3 at index 0, hence {1, 2,
    // 0}.
    std::vector<std::optional<std::size_t>> old_partners;  // the new block each old one pairs with
  };
  constexpr std::nullopt_t none = std::nullopt;
  const pairing_case cases[] = {
      {"both empty", {}, {}, {}, {}, {}},
      {"all new", {}, {7, 8}, {}, {added, added}, {}},
      {"all gone", {7}, {}, {changed}, {}, {none}},
      {"reordered", {1, 2, 3}, {3, 1, 2}, {same, same, same}, {same, same, same}, {1, 2, 0}},
      // A text twice in OLD and once in NEW pairs once.
      {"repeat lost", {5, 5, 6}, {5, 9}, {same, changed, changed}, {same, added}, {0, none, none}},
      {"repeat gained", {5}, {5, 5}, {same}, {same, added}, {0}},
  };
  for (const pairing_case& c : cases) {
    std::vector<block_text> old_blocks, new_blocks;
    // Every start is 0 and `exact` is left unset on both sides, so the hash alone tells these
    // blocks apart.
    for (const std::uint64_t h : c.old_hashes) old_blocks.push_back({.start = 0, .hash = h});
    for (const std::uint64_t h : c.new_hashes) new_blocks.push_back({.start = 0, .hash = h});
    const auto changes = pair_blocks(old_blocks, new_blocks);
    EXPECT_EQ(changes.old_blocks, c.old_changes) << c.name;
    EXPECT_EQ(changes.old_partners, c.old_partners) << c.name;
    EXPECT_EQ(changes.new_blocks, c.new_changes) << c.name;
  }
}

// A block whose normalized text is on the other side but whose numbers
// differ there (an offset moved) is changed.
TEST(BlockPairing, ByTheirNumbersToo) {
  // Hash 1 is on both sides, but with 10 against 11 as `exact`, so it does not pair; the second
  // block agrees in both values and does.
  const std::vector<block_text> old_blocks = {{.start = 0, .hash = 1, .exact = 10}, {.start = 1, .hash = 2, .exact = 20}};
  const std::vector<block_text> new_blocks = {{.start = 0, .hash = 1, .exact = 11}, {.start = 1, .hash = 2, .exact = 20}};
  const auto changes = pair_blocks(old_blocks, new_blocks);
  EXPECT_EQ(changes.old_blocks, (std::vector{changed, same}));
  EXPECT_EQ(changes.new_blocks, (std::vector{added, same}));
}

}  // namespace
