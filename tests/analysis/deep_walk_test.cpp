// Walks nest one level per node; a function whose walks nest 200,000 deep
// must analyse without running out of stack.
#include <gtest/gtest.h>

#include <vector>

#include "analysis/function_graph.h"
#include "tests/support/test_host.h"

namespace {

TEST(deep_walk, two_hundred_thousand_nested_walks) {
  // Every item is a conditional jump back to the start: each walk makes its
  // next item a node and walks it before it returns to its target.
  constexpr addr_t START = 0x1000;
  constexpr std::int32_t DEPTH = 200'000;
  std::vector<kernel::item_record> items;
  items.reserve(DEPTH);
  for (std::int32_t i = 0; i < DEPTH; ++i) {
    items.push_back(test::code(START + 2 * static_cast<addr_t>(i), 2, "jz", START));
  }
  const addr_t end = START + 2 * DEPTH;
  test::scoped_database db{std::move(items), {test::function(START, end)}};

  function_graph graph(0);
  graph.analyze();
  ASSERT_FALSE(graph.out_of_memory);

  // The last jump has no next item: NO_ADDR closes the node list.
  ASSERT_EQ(graph.node_count, DEPTH + 1);
  ASSERT_EQ(graph.insn_count, DEPTH);
  ASSERT_EQ(graph.edge_count, 2 * DEPTH);
  EXPECT_EQ(graph.nodes[DEPTH + 1], NO_ADDR);
  for (std::int32_t i = 1; i <= DEPTH; ++i) {
    const addr_t ea = START + 2 * static_cast<addr_t>(i - 1);
    ASSERT_EQ(graph.nodes[i], ea) << i;
    ASSERT_EQ(graph.insns[i], ea) << i;
    ASSERT_EQ(graph.edge_from[2 * i - 1], ea) << i;
    ASSERT_EQ(graph.edge_to[2 * i - 1], i == DEPTH ? NO_ADDR : ea + 2) << i;
    ASSERT_EQ(graph.edge_to[2 * i], START) << i;
  }
  EXPECT_EQ(graph.nodes.room(), DEPTH + 10);
  graph.release();
}

}  // namespace
