// Block discovery: which entries the walk adds to the four lists, and in
// which order, for the shapes of code that change them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/function_graph.h"
#include "tests/analysis/graph_lists.h"
#include "tests/support/test_host.h"
#include "tests/support/case_name.h"

namespace {

using test::code;
using test::graph_lists;

// A callee, function 0, lies below every analysed function, out of the way
// of runs that go on through outlying items.
constexpr addr_t CALLEE = 0x8;

// Installs the items as a database, analyses the function from start up to but not including end,
// and returns its lists as values. The callee's item is added here for every case, so a case need
// not list it and must leave address 0x8 free.
graph_lists analyzed(std::vector<kernel::item_record> items, addr_t start, addr_t end) {
  items.push_back(code(CALLEE, 1, "retn"));
  test::scoped_database db{std::move(items),
                           {test::function(start, end, "f"), test::function(CALLEE, CALLEE + 1)}};
  // Asks for the number instead of assuming 0: the callee lies lower and is function 0 although it
  // is passed second, so the analysed function comes after it.
  function_graph graph(host_func_number(start));
  graph.analyze();
  EXPECT_FALSE(graph.out_of_memory);
  // Copied out before release(), because the caller compares the lists after the record is gone.
  graph_lists lists = test::lists_of(graph);
  graph.release();
  return lists;
}

TEST(block_discovery, worked_example) {
  // The body has a jump out at 0x101 and a jump forward over a return at 0x108; the outlying code
  // then jumps back to 0x10d, into the middle of a run.
  const std::vector<kernel::item_record> items{
      code(0x100, 1, "push"),        code(0x101, 2, "jz", 0x130),
      code(0x103, 5, "call", CALLEE, true), code(0x108, 2, "jmp", 0x112),
      code(0x10a, 2, "mov"),         code(0x10c, 1, "retn"),
      code(0x10d, 5, "mov"),         code(0x112, 2, "xor"),
      code(0x120, 1, "retn"),
      // outlying
      code(0x130, 2, "mov"),         code(0x132, 5, "jmp", 0x10d),
      code(0x137, 1, "nop"),
  };
  const graph_lists lists = analyzed(items, 0x100, 0x121);
  // 0x130 comes before 0x103 because an outlying target is walked before the item after the jump.
  // At 0x108 the target 0x112 lies in the body, so the next item 0x10a comes first. 0x10d, the
  // target of the outlying jmp, is added last, although that jump was met early.
  EXPECT_EQ(lists.nodes, (std::vector<addr_t>{0x100, 0x130, 0x103, 0x10a, 0x112, 0x10d}));
  // The run from 0x10a passes the return at 0x10c and goes on to the last item of the body, so it
  // enters 0x10d, 0x112 and 0x120; making 0x112 and 0x10d nodes later adds no instruction. The jmp
  // at 0x132 ends the outlying run, so 0x137 is missing.
  EXPECT_EQ(lists.insns, (std::vector<addr_t>{0x100, 0x101, 0x130, 0x132, 0x103, 0x108, 0x10a,
                                              0x10c, 0x10d, 0x112, 0x120}));
  // A conditional jump records the edge to its next item before the edge to its target, even where
  // the target is the earlier node, as 0x130 is here. An unconditional jump records its target
  // only: there is no edge from 0x108 to 0x10a. Plain flow into a node, such as from 0x10d into
  // 0x112, gives no edge either.
  EXPECT_EQ(lists.edges,
            (std::vector<test::edge>{{0x101, 0x103}, {0x101, 0x130}, {0x132, 0x10d}, {0x108, 0x112}}));
  // The callee number 0 is the function at 0x8. A call adds a call site but neither a node nor an
  // edge.
  EXPECT_EQ(lists.call_sites, (std::vector<test::call_site>{{0x103, 0}}));
}

struct walk_case {
  std::string name;
  std::vector<kernel::item_record> items;
  addr_t start;
  addr_t end;  // first address after the function
  // Filled in the order nodes, instructions, edges, call sites, which the nested braces in the
  // table rely on.
  graph_lists expected;
};

void PrintTo(const walk_case& c, std::ostream* out) { *out << c.name; }

class walk_cases : public testing::TestWithParam<walk_case> {};

TEST_P(walk_cases, fill_the_lists_in_order) {
  const walk_case& c = GetParam();
  // Equality includes order, so a change in the order of walking fails a case even when the same
  // entries are found.
  EXPECT_EQ(analyzed(c.items, c.start, c.end), c.expected);
}

// In the body a return does not end a run. In outlying code a return or an unconditional jump
// does; a run without either goes on to the last item, even over a gap, as from 0x31 to 0x40. A
// conditional jump with no item after it still gets a node and an edge to NO_ADDR, but no
// instruction. A jump to its own next item gives one edge, since the second would be a repeat. The
// target 0x14 of an outlying jmp becomes a node last, while the target 0x11 of an outlying jz is
// walked before 0x15.
INSTANTIATE_TEST_SUITE_P(
    block_discovery, walk_cases,
    testing::Values(
        walk_case{"only_a_return", {code(0x10, 1, "retn")}, 0x10, 0x11, {{0x10}, {0x10}, {}, {}}},
        walk_case{"returns_in_the_body_do_not_end_the_run",
                  {code(0x10, 1, "push"), code(0x11, 1, "retn"), code(0x12, 2, "mov"),
                   code(0x14, 1, "ret"), code(0x15, 1, "nop")},
                  0x10, 0x15,
                  {{0x10}, {0x10, 0x11, 0x12, 0x14}, {}, {}}},
        walk_case{"conditional_jump_at_last_walks_on_as_outlying_code",
                  {code(0x10, 1, "push"), code(0x11, 2, "jz", 0x10), code(0x13, 2, "mov"),
                   code(0x15, 1, "retn"), code(0x16, 1, "nop")},
                  0x10, 0x13,
                  {{0x10, 0x13}, {0x10, 0x11, 0x13, 0x15}, {{0x11, 0x13}, {0x11, 0x10}}, {}}},
        walk_case{"outlying_run_without_return_goes_to_the_last_item",
                  {code(0x10, 2, "jz", 0x30), code(0x12, 1, "retn"), code(0x30, 1, "nop"),
                   code(0x31, 2, "mov"), code(0x40, 1, "push")},
                  0x10, 0x13,
                  {{0x10, 0x30, 0x12},
                   {0x10, 0x30, 0x31, 0x40, 0x12},
                   {{0x10, 0x12}, {0x10, 0x30}},
                   {}}},
        walk_case{"conditional_jump_without_next_item",
                  {code(0x10, 1, "push"), code(0x11, 2, "jz", 0x10)},
                  0x10, 0x13,
                  {{0x10, NO_ADDR}, {0x10, 0x11}, {{0x11, NO_ADDR}, {0x11, 0x10}}, {}}},
        walk_case{"conditional_jump_to_its_own_next_item",
                  {code(0x10, 2, "jz", 0x12), code(0x12, 1, "retn")},
                  0x10, 0x13,
                  {{0x10, 0x12}, {0x10, 0x12}, {{0x10, 0x12}}, {}}},
        walk_case{"unconditional_jump_to_itself",
                  {code(0x10, 1, "push"), code(0x11, 2, "jmp", 0x11), code(0x13, 1, "retn")},
                  0x10, 0x14,
                  {{0x10, 0x13, 0x11}, {0x10, 0x11, 0x13}, {{0x11, 0x11}}, {}}},
        walk_case{"conditional_jump_to_itself",
                  {code(0x10, 2, "jnz", 0x10), code(0x12, 1, "retn")},
                  0x10, 0x13,
                  {{0x10, 0x12}, {0x10, 0x12}, {{0x10, 0x12}, {0x10, 0x10}}, {}}},
        walk_case{"unconditional_jump_followed_by_more_body",
                  {code(0x10, 2, "jmp", 0x20), code(0x12, 2, "mov"), code(0x14, 1, "retn"),
                   code(0x20, 2, "xor"), code(0x22, 1, "retn")},
                  0x10, 0x23,
                  {{0x10, 0x12, 0x20}, {0x10, 0x12, 0x14, 0x20, 0x22}, {{0x10, 0x20}}, {}}},
        walk_case{"outlying_jump_target_is_walked_before_the_next_item",
                  {code(0x10, 2, "jmp", 0x30), code(0x12, 1, "retn"), code(0x30, 1, "retn")},
                  0x10, 0x13,
                  {{0x10, 0x30, 0x12}, {0x10, 0x30, 0x12}, {{0x10, 0x30}}, {}}},
        walk_case{"outlying_code_jumping_back_leaves_its_target_to_analyze",
                  {code(0x10, 2, "jz", 0x30), code(0x12, 2, "mov"), code(0x14, 1, "retn"),
                   code(0x30, 2, "mov"), code(0x32, 2, "jmp", 0x14)},
                  0x10, 0x15,
                  {{0x10, 0x30, 0x12, 0x14},
                   {0x10, 0x30, 0x32, 0x12, 0x14},
                   {{0x10, 0x12}, {0x10, 0x30}, {0x32, 0x14}},
                   {}}},
        walk_case{"outlying_jump_between_outlying_items_is_followed",
                  {code(0x10, 2, "jz", 0x30), code(0x12, 1, "retn"), code(0x30, 2, "jmp", 0x40),
                   code(0x32, 1, "nop"), code(0x40, 1, "retn")},
                  0x10, 0x13,
                  {{0x10, 0x30, 0x40, 0x12},
                   {0x10, 0x30, 0x40, 0x12},
                   {{0x10, 0x12}, {0x10, 0x30}, {0x30, 0x40}},
                   {}}},
        walk_case{"jump_into_a_run_already_walked",
                  {code(0x10, 1, "push"), code(0x11, 2, "mov"), code(0x13, 2, "jz", 0x11),
                   code(0x15, 1, "retn")},
                  0x10, 0x16,
                  {{0x10, 0x15, 0x11}, {0x10, 0x11, 0x13, 0x15}, {{0x13, 0x15}, {0x13, 0x11}}, {}}},
        // The walk of 0x10 is still busy with 0x30 when 0x30 jumps back to
        // 0x11: that walk reaches 0x13 again and walks 0x15 first.
        walk_case{"jump_into_a_run_whose_walk_is_busy_with_an_outlying_target",
                  {code(0x10, 1, "push"), code(0x11, 2, "mov"), code(0x13, 2, "jz", 0x30),
                   code(0x15, 2, "mov"), code(0x17, 1, "retn"), code(0x30, 2, "jz", 0x11),
                   code(0x32, 1, "retn")},
                  0x10, 0x18,
                  {{0x10, 0x30, 0x32, 0x11, 0x15},
                   {0x10, 0x11, 0x13, 0x30, 0x32, 0x15, 0x17},
                   {{0x13, 0x15}, {0x13, 0x30}, {0x30, 0x32}, {0x30, 0x11}},
                   {}}},
        walk_case{"uppercase_J_is_no_jump",
                  {code(0x10, 2, "JZ", 0x20), code(0x12, 2, "Jmp", 0x20), code(0x14, 1, "retn"),
                   code(0x20, 1, "retn")},
                  0x10, 0x21,
                  {{0x10}, {0x10, 0x12, 0x14, 0x20}, {}, {}}},
        walk_case{"jmp_in_any_case_after_a_lowercase_j_is_unconditional",
                  {code(0x10, 2, "jMP", 0x20), code(0x12, 1, "retn"), code(0x20, 1, "retn")},
                  0x10, 0x21,
                  {{0x10, 0x12, 0x20}, {0x10, 0x12, 0x20}, {{0x10, 0x20}}, {}}},
        walk_case{"j_without_target_and_loop_are_no_branches",
                  {code(0x10, 2, "jmp"), code(0x12, 2, "jz"), code(0x14, 2, "loop", 0x10),
                   code(0x16, 1, "retn")},
                  0x10, 0x17,
                  {{0x10}, {0x10, 0x12, 0x14, 0x16}, {}, {}}},
        walk_case{"empty_mnemonic_is_no_branch",
                  {code(0x10, 2, "", 0x10), code(0x12, 1, "retn")},
                  0x10, 0x13,
                  {{0x10}, {0x10, 0x12}, {}, {}}},
        walk_case{"outlying_return_spelt_in_capitals_ends_the_run",
                  {code(0x10, 2, "jz", 0x30), code(0x12, 1, "retn"), code(0x30, 1, "RETF"),
                   code(0x31, 1, "nop")},
                  0x10, 0x13,
                  {{0x10, 0x30, 0x12}, {0x10, 0x30, 0x12}, {{0x10, 0x12}, {0x10, 0x30}}, {}}},
        walk_case{"call_met_twice_is_one_call_site",
                  {code(0x10, 2, "jz", 0x17), code(0x12, 5, "call", CALLEE, true),
                   code(0x17, 5, "call", CALLEE, true), code(0x1c, 1, "retn")},
                  0x10, 0x1d,
                  {{0x10, 0x12, 0x17},
                   {0x10, 0x12, 0x17, 0x1c},
                   {{0x10, 0x12}, {0x10, 0x17}},
                   {{0x12, 0}, {0x17, 0}}}},
        walk_case{"call_without_target_and_call_into_no_function",
                  {code(0x10, 2, "call", NO_ADDR, true), code(0x12, 5, "call", 0x5000, true),
                   code(0x17, 1, "retn")},
                  0x10, 0x18,
                  {{0x10}, {0x10, 0x12, 0x17}, {}, {{0x10, NO_FUNCTION}, {0x12, NO_FUNCTION}}}},
        walk_case{"data_items_are_walked_like_instructions",
                  {code(0x10, 1, "push"), test::data(0x11, 4), code(0x15, 1, "retn")},
                  0x10, 0x16,
                  {{0x10}, {0x10, 0x11, 0x15}, {}, {}}}),
    test::case_name{});

}  // namespace
