// Tail calls: a branch to where another function begins makes that start a
// node of the graph, but the walk leaves the other function's code alone;
// code reached anywhere else outside the body is walked as outlying code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/function_graph.h"
#include "tests/analysis/graph_lists.h"
#include "tests/support/case_name.h"
#include "tests/support/test_host.h"

namespace {

using test::code;
using test::function;
using test::graph_lists;

kernel::item_record with_bytes(kernel::item_record made, const std::string& hex_bytes) {
  made.bytes.clear();
  for (std::size_t i = 0; i + 1 < hex_bytes.size(); i += 2) {
    made.bytes.push_back(static_cast<char>(std::stoi(hex_bytes.substr(i, 2), nullptr, 16)));
  }
  return made;
}

// A ends in tail calls to B (conditional) and to C (unconditional); D jumps
// into the middle of C.
constexpr addr_t A = 0x100;
constexpr addr_t B = 0x200;
constexpr addr_t C = 0x300;
constexpr addr_t D = 0x400;

test::scoped_database tail_call_example() {
  return test::scoped_database(
      {
          with_bytes(code(A, 2, "test", NO_ADDR, false, {"eax", "eax"}), "85c0"),
          with_bytes(code(A + 0x2, 2, "jz", B, false, {"sub_200"}), "74fc"),
          with_bytes(code(A + 0x4, 3, "cmp", NO_ADDR, false, {"eax", "1"}), "83f801"),
          with_bytes(code(A + 0x7, 5, "jmp", C, false, {"sub_300"}), "e9f4010000"),
          with_bytes(code(A + 0xc, 1, "retn"), "c3"),
          with_bytes(code(B, 1, "push", NO_ADDR, false, {"ebp"}), "55"),
          with_bytes(code(B + 0x1, 2, "mov", NO_ADDR, false, {"ebp", "esp"}), "89e5"),
          with_bytes(code(B + 0x3, 1, "pop", NO_ADDR, false, {"ebp"}), "5d"),
          with_bytes(code(B + 0x4, 1, "retn"), "c3"),
          with_bytes(code(C, 2, "xor", NO_ADDR, false, {"eax", "eax"}), "31c0"),
          with_bytes(code(C + 0x2, 1, "inc", NO_ADDR, false, {"eax"}), "40"),
          with_bytes(code(C + 0x3, 1, "retn"), "c3"),
          with_bytes(code(D, 5, "mov", NO_ADDR, false, {"eax", "2"}), "b802000000"),
          with_bytes(code(D + 0x5, 2, "jmp", C + 0x2, false, {"sub_300+2"}), "ebfb"),
      },
      {function(A, A + 0xd, "a"), function(B, B + 0x5, "b"), function(C, C + 0x4, "c"),
       function(D, D + 0x7, "d")});
}

struct analysed_function {
  graph_lists lists;
  std::uint32_t code_crc;
  std::string text_digest;
};

analysed_function analysed(addr_t start) {
  function_graph graph(host_func_number(start));
  graph.analyze();
  EXPECT_FALSE(graph.out_of_memory);
  analysed_function result{test::lists_of(graph), graph.code_crc, graph.text_digest};
  graph.release();
  return result;
}

TEST(tail_call, is_a_node_whose_function_is_not_walked) {
  const test::scoped_database db = tail_call_example();
  const analysed_function a = analysed(A);
  EXPECT_EQ(a.lists.nodes, (std::vector<addr_t>{A, B, A + 0x4, C, A + 0xc}));
  EXPECT_EQ(a.lists.insns, (std::vector<addr_t>{A, A + 0x2, A + 0x4, A + 0x7, A + 0xc}));
  EXPECT_EQ(a.lists.edges,
            (std::vector<test::edge>{{A + 0x2, A + 0x4}, {A + 0x2, B}, {A + 0x7, C}}));
  EXPECT_EQ(a.lists.call_sites, std::vector<test::call_site>{});
}

// Only A's own items: CRC-32 of 85 c0 83 f8 01 c3 (the jumps carry no
// byte); MD5 of "test eax eaxjzcmp eax 1jmpretn".
TEST(tail_call, leaves_the_fingerprints_to_the_function_itself) {
  const test::scoped_database db = tail_call_example();
  const analysed_function a = analysed(A);
  EXPECT_EQ(a.code_crc, 0x49E755E5u);
  EXPECT_EQ(a.text_digest, "765e5117c834ffc75c29d92413e38297");
}

// CRC-32 of b8 02 00 00 00 40 c3; MD5 of "mov eax 2jmpinc eaxretn".
TEST(tail_call, jump_into_the_middle_of_another_function_walks_it_as_outlying_code) {
  const test::scoped_database db = tail_call_example();
  const analysed_function d = analysed(D);
  EXPECT_EQ(d.lists.nodes, (std::vector<addr_t>{D, C + 0x2}));
  EXPECT_EQ(d.lists.insns, (std::vector<addr_t>{D, D + 0x5, C + 0x2, C + 0x3}));
  EXPECT_EQ(d.lists.edges, (std::vector<test::edge>{{D + 0x5, C + 0x2}}));
  EXPECT_EQ(d.code_crc, 0x312AA3BDu);
  EXPECT_EQ(d.text_digest, "6d2ed047777a8f312d75450dee943488");
}

struct tail_call_case {
  std::string name;
  std::vector<kernel::item_record> items;
  std::vector<kernel::function> functions;  // the first is analysed
  graph_lists expected;
};

void PrintTo(const tail_call_case& c, std::ostream* out) { *out << c.name; }

class tail_call_cases : public testing::TestWithParam<tail_call_case> {};

TEST_P(tail_call_cases, fill_the_lists_in_order) {
  const tail_call_case& c = GetParam();
  const test::scoped_database db(c.items, c.functions);
  EXPECT_EQ(analysed(c.functions.front().start).lists, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    tail_call, tail_call_cases,
    testing::Values(
        // Without a return, the function runs on into the next one.
        tail_call_case{"conditional_jumps_next_item_at_another_functions_start",
                       {code(0x10, 1, "push"), code(0x11, 2, "jz", 0x10), code(0x13, 2, "mov"),
                        code(0x15, 1, "retn")},
                       {function(0x10, 0x13), function(0x13, 0x16)},
                       {{0x10, 0x13}, {0x10, 0x11}, {{0x11, 0x13}, {0x11, 0x10}}, {}}},
        // The chunk is walked, the function it ends in a jump to is not.
        tail_call_case{"outlying_chunk_ending_in_a_tail_call",
                       {code(0x10, 2, "jz", 0x30), code(0x12, 1, "retn"), code(0x30, 2, "mov"),
                        code(0x32, 2, "jmp", 0x40), code(0x40, 1, "push"), code(0x41, 1, "retn")},
                       {function(0x10, 0x13), function(0x40, 0x42)},
                       {{0x10, 0x30, 0x40, 0x12},
                        {0x10, 0x30, 0x32, 0x12},
                        {{0x10, 0x12}, {0x10, 0x30}, {0x32, 0x40}},
                        {}}},
        // Not walked from the jump, nor later as the jump's target.
        tail_call_case{"tail_call_from_the_body_followed_by_more_body",
                       {code(0x10, 2, "jmp", 0x40), code(0x12, 2, "mov"), code(0x14, 1, "retn"),
                        code(0x40, 1, "push"), code(0x41, 1, "retn")},
                       {function(0x10, 0x15), function(0x40, 0x42)},
                       {{0x10, 0x40, 0x12}, {0x10, 0x12, 0x14}, {{0x10, 0x40}}, {}}},
        // A function before the analysed one is another function as well.
        tail_call_case{"conditional_tail_call_to_a_function_below",
                       {code(0x8, 1, "retn"), code(0x10, 2, "jnz", 0x8), code(0x12, 1, "retn")},
                       {function(0x10, 0x13), function(0x8, 0x9)},
                       {{0x10, 0x8, 0x12}, {0x10, 0x12}, {{0x10, 0x12}, {0x10, 0x8}}, {}}}),
    test::case_name{});

}  // namespace
