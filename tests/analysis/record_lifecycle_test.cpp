// Construction, initialization and release of the analysis record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "analysis/function_graph.h"
#include "tests/support/test_host.h"

namespace {

// Builds records over a small two-function database and checks their fields before any walk has
// run, then again after release. The fixture is made anew for each test, so no entry carries over.
// Construction alone gives the record its bounds, name and empty lists, and release empties it
// while leaving its lookups callable.
class record_lifecycle : public testing::Test {
 protected:
  // Function 0 ends at 0x1010, between the heads 0x100c and 0x1012: its
  // last item is the one before its end, whatever the item's size.
  test::scoped_database db{{test::code(0x1000, 4, "push"), test::code(0x1004, 8, "mov"),
                            test::code(0x100c, 6, "retn"), test::code(0x1012, 1, "nop"),
                            test::code(0x2000, 1, "retn")},
                           {test::function(0x1000, 0x1010, "first"),
                            test::function(0x2000, 0x2001, "second")}};
};

TEST_F(record_lifecycle, initialization_gives_the_function_and_the_defaults) {
  function_graph graph(0);
  ASSERT_TRUE(graph.has_function());
  EXPECT_FALSE(graph.out_of_memory);
  EXPECT_EQ(graph.func_number, 0);
  EXPECT_EQ(graph.start, 0x1000u);
  EXPECT_EQ(graph.last, 0x100cu);
  // The size comes from the function's bounds, 0x1010 - 0x1000 = 0x10, and not from its items,
  // whose 4 + 8 + 6 bytes make 0x12.
  EXPECT_EQ(graph.func_size, 0x10u);
  EXPECT_STREQ(graph.func_name, "first");
  EXPECT_EQ(graph.code_crc, 0u);
  // The length is passed in because a plain C string would end at the first zero; equality then
  // also demands that the array is exactly 33 bytes long.
  EXPECT_EQ(std::string(graph.text_digest, sizeof graph.text_digest), std::string(33, '\0'));
  EXPECT_EQ(graph.node_count, 0);
  EXPECT_EQ(graph.edge_count, 0);
  EXPECT_EQ(graph.call_site_count, 0);
  EXPECT_EQ(graph.insn_count, 0);
  for (std::int32_t room : {graph.call_sites.room(), graph.callee_numbers.room(),
                            graph.edge_from.room(), graph.edge_to.room(), graph.nodes.room(),
                            graph.insns.room()}) {
    EXPECT_EQ(room, 10);
  }
  EXPECT_STREQ(graph.graph_color, "white");
  EXPECT_STREQ(graph.outlying_color, "khaki");
  EXPECT_STREQ(graph.node_color, "white");
  EXPECT_STREQ(graph.layoutalgorithm, "mindepthslow");
  EXPECT_TRUE(graph.finetuning);
  EXPECT_EQ(graph.layout_downfactor, 100);
  EXPECT_FALSE(graph.manhattan_edges);
  EXPECT_TRUE(graph.splines);
  EXPECT_TRUE(graph.strip_comments);
  EXPECT_EQ(graph.xlspace, 20);
  EXPECT_EQ(graph.xspace, 30);
  // The start and the last item are no nodes until a walk adds them, and 0 must not match the
  // zeros that unused slots hold.
  for (addr_t ea : {0x1000u, 0x100cu, NO_ADDR, 0u}) {
    EXPECT_FALSE(graph.is_node(ea));
    EXPECT_EQ(graph.next_insn(ea), NO_ADDR);
  }
  graph.release();
}

TEST_F(record_lifecycle, second_function_by_its_number) {
  function_graph graph(1);
  ASSERT_TRUE(graph.has_function());
  EXPECT_EQ(graph.func_number, 1);
  EXPECT_EQ(graph.start, 0x2000u);
  EXPECT_EQ(graph.last, 0x2000u);
  EXPECT_EQ(graph.func_size, 1u);
  EXPECT_STREQ(graph.func_name, "second");
}

TEST_F(record_lifecycle, unknown_function_number_gives_a_record_without_arrays) {
  // With two functions numbered 0 and 1, 2 is the first number past the end, -1 lies below the
  // range and 1000 far above it.
  for (std::int32_t number : {2, -1, 1000}) {
    function_graph graph(number);
    EXPECT_FALSE(graph.has_function()) << number;
    EXPECT_FALSE(graph.call_sites.exists() || graph.callee_numbers.exists() ||
                 graph.edge_from.exists() || graph.edge_to.exists() || graph.nodes.exists() ||
                 graph.insns.exists())
        << number;
    // Neither analysable nor able to take entries; its release frees nothing.
    graph.analyze();
    EXPECT_FALSE(graph.add_node(0x1000));
    EXPECT_EQ(graph.node_count, 0);
    EXPECT_EQ(graph.insn_count, 0);
    graph.release();
    EXPECT_FALSE(graph.nodes.exists());
  }
}

TEST_F(record_lifecycle, release_frees_every_array) {
  function_graph graph(0);
  // These are 32 distinct addresses, heads or not, against a first room of 10, so the arrays have
  // been grown before they are freed.
  for (addr_t ea = 0x1000; ea < 0x1020; ++ea) {
    graph.add_node(ea);
    graph.add_insn(ea);
    graph.add_edge(ea, ea + 1);
    graph.add_call_site(ea);
  }
  graph.release();
  EXPECT_FALSE(graph.call_sites.exists() || graph.callee_numbers.exists() ||
               graph.edge_from.exists() || graph.edge_to.exists() || graph.nodes.exists() ||
               graph.insns.exists());
  EXPECT_EQ(graph.node_count + graph.insn_count + graph.edge_count + graph.call_site_count, 0);
  // The index must be emptied with the lists, or it would still find a position in an array that
  // is gone.
  EXPECT_FALSE(graph.is_node(0x1000));
  EXPECT_EQ(graph.next_insn(0x1000), NO_ADDR);
}

TEST(record_name, a_long_name_is_cut_to_the_room_of_511) {
  const std::string long_name(600, 'n');
  test::scoped_database db{{test::code(0x1000, 1, "retn")},
                           {test::function(0x1000, 0x1001, long_name)}};
  function_graph graph(0);
  // Of the 511 bytes one holds the terminating zero, which leaves room for 510 of the 600
  // characters.
  EXPECT_EQ(std::strlen(graph.func_name), 510u);
}

}  // namespace
