// End-to-end: a database built in code, analysed and written, compared byte
// for byte with the file worked out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/graph/expected_gdl.h"
#include "tests/graph/graph_easy.h"
#include "tests/graph/writer_run.h"
#include "tests/support/temp_path.h"
#include "tests/support/test_host.h"
#include "tests/support/case_name.h"

namespace {

using test::code;
using test::function;

// An item that walks like a jump (a "j" mnemonic with a target) but is not
// flagged as code, so its normalized text is empty.
kernel::item_record as_data(kernel::item_record item) {
  item.flags = kernel::FLAGS_DATA;
  return item;
}

struct graph_case {
  const char* name;
  std::vector<kernel::item_record> items;
  std::vector<kernel::function> functions;
  std::string nodes_and_edges;  // everything after the palette line
};

void PrintTo(const graph_case& c, std::ostream* out) { *out << c.name; }

class gdl_writer : public testing::TestWithParam<graph_case> {};

TEST_P(gdl_writer, writes_the_expected_file_and_shows_it) {
  const graph_case& c = GetParam();
  const test::scoped_temp_file output;
  const test::graph_run run = test::write_graph(output.path(), c.items, c.functions);
  EXPECT_EQ(run.contents, test::default_file("00401000", c.nodes_and_edges));
  EXPECT_EQ(run.shown_graphs, std::vector<std::string>{output.path()});
  EXPECT_EQ(run.messages, "");
  EXPECT_TRUE(test::graph_easy_accepts(output.path()));
}

const graph_case CASES[] = {
    {"one_block_ending_in_a_return",
     {code(0x401000, 1, "push", NO_ADDR, false, {"ebp"}),
      code(0x401001, 2, "mov", NO_ADDR, false, {"ebp", "esp"}),
      code(0x401003, 1, "pop", NO_ADDR, false, {"ebp"}), code(0x401004, 1, "retn")},
     {function(0x401000, 0x401005)},
     "\tnode: { title: \"00401000\" label: \"\f7200401000:"
     "\n\f7300401000 push ebp"
     "\n\f7300401001 mov ebp, esp"
     "\n\f7300401003 pop ebp"
     "\n\f7300401004 retn"
     "\" borderwidth: 5 color: white }\n"
     "}\n"},

    // Red towards the following instruction, green towards the target; the
    // block after the jump runs into the target: blue.
    {"conditional_jump",
     {code(0x401000, 3, "cmp", NO_ADDR, false, {"eax", "0"}),
      code(0x401003, 2, "jz", 0x40100a, false, {"short loc_40100A"}),
      code(0x401005, 5, "mov", NO_ADDR, false, {"eax", "1"}), code(0x40100a, 1, "retn")},
     {function(0x401000, 0x40100b)},
     "\tnode: { title: \"00401000\" label: \"\f7200401000:"
     "\n\f7300401000 cmp eax, 0"
     "\n\f7300401003 jz short loc_40100A"
     "\" borderwidth: 5 color: white }\n"
     "\tnode: { title: \"00401005\" label: \"\f7200401005:"
     "\n\f7300401005 mov eax, 1"
     "\" color: white }\n"
     "\tnode: { title: \"0040100a\" label: \"\f720040100a:"
     "\n\f730040100a retn"
     "\" color: white }\n"
     "\tedge: { sourcename: \"00401000\" targetname: \"00401005\" color: red }\n"
     "\tedge: { sourcename: \"00401000\" targetname: \"0040100a\" color: green }\n"
     "\tedge: { sourcename: \"00401005\" targetname: \"0040100a\" color: blue }\n"
     "}\n"},

    // The jump's next item becomes a node without an edge; only the block
    // that runs into the target gets a blue one.
    {"unconditional_jump",
     {code(0x401000, 1, "push", NO_ADDR, false, {"ebp"}),
      code(0x401001, 2, "jmp", 0x401004, false, {"short loc_401004"}),
      code(0x401003, 1, "int3"), code(0x401004, 1, "pop", NO_ADDR, false, {"ebp"}),
      code(0x401005, 1, "retn")},
     {function(0x401000, 0x401006)},
     "\tnode: { title: \"00401000\" label: \"\f7200401000:"
     "\n\f7300401000 push ebp"
     "\n\f7300401001 jmp short loc_401004"
     "\" borderwidth: 5 color: white }\n"
     "\tnode: { title: \"00401003\" label: \"\f7200401003:"
     "\n\f7300401003 int3"
     "\" color: white }\n"
     "\tnode: { title: \"00401004\" label: \"\f7200401004:"
     "\n\f7300401004 pop ebp"
     "\n\f7300401005 retn"
     "\" color: white }\n"
     "\tedge: { sourcename: \"00401000\" targetname: \"00401004\" color: black }\n"
     "\tedge: { sourcename: \"00401003\" targetname: \"00401004\" color: blue }\n"
     "}\n"},

    // A loop back into the run already written: the entry label stops before
    // the loop head, which the entry block runs into; the loop's edges start
    // at its head, found by stepping back from the jump.
    {"fall_through_into_a_jump_target",
     {code(0x401000, 2, "xor", NO_ADDR, false, {"eax", "eax"}),
      code(0x401002, 1, "inc", NO_ADDR, false, {"eax"}),
      code(0x401003, 3, "cmp", NO_ADDR, false, {"eax", "0Ah"}),
      code(0x401006, 2, "jnz", 0x401002, false, {"short loc_401002"}),
      code(0x401008, 1, "retn")},
     {function(0x401000, 0x401009)},
     "\tnode: { title: \"00401000\" label: \"\f7200401000:"
     "\n\f7300401000 xor eax, eax"
     "\" borderwidth: 5 color: white }\n"
     "\tnode: { title: \"00401008\" label: \"\f7200401008:"
     "\n\f7300401008 retn"
     "\" color: white }\n"
     "\tnode: { title: \"00401002\" label: \"\f7200401002:"
     "\n\f7300401002 inc eax"
     "\n\f7300401003 cmp eax, 0Ah"
     "\n\f7300401006 jnz short loc_401002"
     "\" color: white }\n"
     "\tedge: { sourcename: \"00401002\" targetname: \"00401008\" color: red }\n"
     "\tedge: { sourcename: \"00401002\" targetname: \"00401002\" color: green }\n"
     "\tedge: { sourcename: \"00401000\" targetname: \"00401002\" color: blue }\n"
     "}\n"},

    {"body_return_followed_by_more_body",
     {code(0x401000, 5, "mov", NO_ADDR, false, {"eax", "1"}), code(0x401005, 1, "retn"),
      code(0x401006, 2, "xor", NO_ADDR, false, {"eax", "eax"}), code(0x401008, 1, "retn")},
     {function(0x401000, 0x401009)},
     "\tnode: { title: \"00401000\" label: \"\f7200401000:"
     "\n\f7300401000 mov eax, 1"
     "\n\f7300401005 retn"
     "\n\f7300401006 xor eax, eax"
     "\n\f7300401008 retn"
     "\" borderwidth: 5 color: white }\n"
     "}\n"},

    // The outlying block is khaki, its jump back is black and no blue edge
    // leaves it; the return it jumps to becomes a node only after the walk.
    {"outlying_block_jumping_back",
     {code(0x401000, 2, "test", NO_ADDR, false, {"eax", "eax"}),
      code(0x401002, 2, "jz", 0x402000, false, {"loc_402000"}),
      code(0x401004, 5, "mov", NO_ADDR, false, {"eax", "1"}), code(0x401009, 1, "retn"),
      code(0x402000, 2, "xor", NO_ADDR, false, {"eax", "eax"}),
      code(0x402002, 2, "jmp", 0x401009, false, {"loc_401009"})},
     {function(0x401000, 0x40100a)},
     "\tnode: { title: \"00401000\" label: \"\f7200401000:"
     "\n\f7300401000 test eax, eax"
     "\n\f7300401002 jz loc_402000"
     "\" borderwidth: 5 color: white }\n"
     "\tnode: { title: \"00402000\" label: \"\f7200402000:"
     "\n\f7300402000 xor eax, eax"
     "\n\f7300402002 jmp loc_401009"
     "\" color: khaki }\n"
     "\tnode: { title: \"00401004\" label: \"\f7200401004:"
     "\n\f7300401004 mov eax, 1"
     "\" color: white }\n"
     "\tnode: { title: \"00401009\" label: \"\f7200401009:"
     "\n\f7300401009 retn"
     "\" color: white }\n"
     "\tedge: { sourcename: \"00401000\" targetname: \"00401004\" color: red }\n"
     "\tedge: { sourcename: \"00401000\" targetname: \"00402000\" color: green }\n"
     "\tedge: { sourcename: \"00402000\" targetname: \"00401009\" color: black }\n"
     "\tedge: { sourcename: \"00401004\" targetname: \"00401009\" color: blue }\n"
     "}\n"},

    // The outlying conditional jump is the last item: its next is NO_ADDR,
    // a node without lines. The body's last instruction runs on into the
    // item after it in the address space, the outlying jump, not into
    // NO_ADDR, which follows it in discovery order.
    {"no_addr_as_a_node",
     {code(0x401000, 2, "test", NO_ADDR, false, {"eax", "eax"}),
      code(0x401002, 2, "jz", 0x402000, false, {"loc_402000"}),
      code(0x401004, 1, "inc", NO_ADDR, false, {"eax"}),
      code(0x402000, 2, "jnz", 0x401004, false, {"loc_401004"})},
     {function(0x401000, 0x401005)},
     "\tnode: { title: \"00401000\" label: \"\f7200401000:"
     "\n\f7300401000 test eax, eax"
     "\n\f7300401002 jz loc_402000"
     "\" borderwidth: 5 color: white }\n"
     "\tnode: { title: \"00402000\" label: \"\f7200402000:"
     "\n\f7300402000 jnz loc_401004"
     "\" color: khaki }\n"
     "\tnode: { title: \"ffffffff\" label: \"\f72ffffffff:"
     "\" color: khaki }\n"
     "\tnode: { title: \"00401004\" label: \"\f7200401004:"
     "\n\f7300401004 inc eax"
     "\" color: white }\n"
     "\tedge: { sourcename: \"00401000\" targetname: \"00401004\" color: red }\n"
     "\tedge: { sourcename: \"00401000\" targetname: \"00402000\" color: green }\n"
     "\tedge: { sourcename: \"00402000\" targetname: \"ffffffff\" color: red }\n"
     "\tedge: { sourcename: \"00402000\" targetname: \"00401004\" color: green }\n"
     "\tedge: { sourcename: \"00401004\" targetname: \"00402000\" color: blue }\n"
     "}\n"},

    // The conditional jump is the last item and, being no code, has no text:
    // it falls through, but no item follows it, so NO_ADDR, a node, gets no
    // blue edge.
    {"no_item_after_a_jump_that_falls_through",
     {code(0x401000, 1, "inc", NO_ADDR, false, {"eax"}),
      as_data(code(0x401001, 2, "jz", 0x401000, false, {"short loc_401000"}))},
     {function(0x401000, 0x401003)},
     "\tnode: { title: \"00401000\" label: \"\f7200401000:"
     "\n\f7300401000 inc eax"
     "\n\f7300401001 jz short loc_401000"
     "\" borderwidth: 5 color: white }\n"
     "\tnode: { title: \"ffffffff\" label: \"\f72ffffffff:"
     "\" color: khaki }\n"
     "\tedge: { sourcename: \"00401000\" targetname: \"ffffffff\" color: red }\n"
     "\tedge: { sourcename: \"00401000\" targetname: \"00401000\" color: green }\n"
     "}\n"},

    // The walk enters the outlying run at 0x402004 first, then at 0x402000,
    // where it merges into the block already walked and goes on with the
    // body's return. The merging instruction's blue edge goes to its
    // neighbour, not to the return after it in discovery order.
    {"outlying_run_merging_into_a_walked_block",
     {code(0x401000, 2, "jz", 0x402004, false, {"loc_402004"}),
      code(0x401002, 2, "jz", 0x402000, false, {"loc_402000"}), code(0x401004, 1, "retn"),
      code(0x402000, 4, "mov", NO_ADDR, false, {"eax", "1"}),
      code(0x402004, 1, "inc", NO_ADDR, false, {"eax"}),
      code(0x402005, 2, "jmp", 0x401004, false, {"loc_401004"})},
     {function(0x401000, 0x401005)},
     "\tnode: { title: \"00401000\" label: \"\f7200401000:"
     "\n\f7300401000 jz loc_402004"
     "\" borderwidth: 5 color: white }\n"
     "\tnode: { title: \"00402004\" label: \"\f7200402004:"
     "\n\f7300402004 inc eax"
     "\n\f7300402005 jmp loc_401004"
     "\" color: khaki }\n"
     "\tnode: { title: \"00401002\" label: \"\f7200401002:"
     "\n\f7300401002 jz loc_402000"
     "\" color: white }\n"
     "\tnode: { title: \"00402000\" label: \"\f7200402000:"
     "\n\f7300402000 mov eax, 1"
     "\" color: khaki }\n"
     "\tnode: { title: \"00401004\" label: \"\f7200401004:"
     "\n\f7300401004 retn"
     "\" color: white }\n"
     "\tedge: { sourcename: \"00401000\" targetname: \"00401002\" color: red }\n"
     "\tedge: { sourcename: \"00401000\" targetname: \"00402004\" color: green }\n"
     "\tedge: { sourcename: \"00402004\" targetname: \"00401004\" color: black }\n"
     "\tedge: { sourcename: \"00401002\" targetname: \"00401004\" color: red }\n"
     "\tedge: { sourcename: \"00401002\" targetname: \"00402000\" color: green }\n"
     "\tedge: { sourcename: \"00402000\" targetname: \"00402004\" color: blue }\n"
     "}\n"},

    // Jumps whose targets only the running program knows, through a register
    // and through a table (its mnemonic in another case): each is followed by
    // a node, yet never runs into it.
    {"indirect_jumps_before_nodes",
     {code(0x401000, 2, "test", NO_ADDR, false, {"eax", "eax"}),
      code(0x401002, 2, "jz", 0x401006, false, {"short loc_401006"}),
      code(0x401004, 2, "jmp", NO_ADDR, false, {"eax"}),
      code(0x401006, 2, "jnz", 0x40100f, false, {"short loc_40100F"}),
      code(0x401008, 7, "Jmp", NO_ADDR, false, {"ds:off_402000[ecx*4]"}),
      code(0x40100f, 1, "retn")},
     {function(0x401000, 0x401010)},
     "\tnode: { title: \"00401000\" label: \"\f7200401000:"
     "\n\f7300401000 test eax, eax"
     "\n\f7300401002 jz short loc_401006"
     "\" borderwidth: 5 color: white }\n"
     "\tnode: { title: \"00401004\" label: \"\f7200401004:"
     "\n\f7300401004 jmp eax"
     "\" color: white }\n"
     "\tnode: { title: \"00401008\" label: \"\f7200401008:"
     "\n\f7300401008 Jmp ds:off_402000[ecx*4]"
     "\" color: white }\n"
     "\tnode: { title: \"0040100f\" label: \"\f720040100f:"
     "\n\f730040100f retn"
     "\" color: white }\n"
     "\tnode: { title: \"00401006\" label: \"\f7200401006:"
     "\n\f7300401006 jnz short loc_40100F"
     "\" color: white }\n"
     "\tedge: { sourcename: \"00401000\" targetname: \"00401004\" color: red }\n"
     "\tedge: { sourcename: \"00401000\" targetname: \"00401006\" color: green }\n"
     "\tedge: { sourcename: \"00401006\" targetname: \"00401008\" color: red }\n"
     "\tedge: { sourcename: \"00401006\" targetname: \"0040100f\" color: green }\n"
     "}\n"},

    // No item lies before the function's end, so `last` is NO_ADDR and the
    // body range reaches up to it: NO_ADDR is still an outlying node. The
    // start has no item, hence no text, and runs into the jump.
    {"no_addr_node_when_the_body_range_reaches_it",
     {code(0x402000, 2, "jz", 0x402000, false, {"short loc_402000"})},
     {function(0x401000, 0x401002)},
     "\tnode: { title: \"00401000\" label: \"\f7200401000:"
     "\n\f7300401000 "
     "\" borderwidth: 5 color: white }\n"
     "\tnode: { title: \"ffffffff\" label: \"\f72ffffffff:"
     "\" color: khaki }\n"
     "\tnode: { title: \"00402000\" label: \"\f7200402000:"
     "\n\f7300402000 jz short loc_402000"
     "\" color: white }\n"
     "\tedge: { sourcename: \"00402000\" targetname: \"ffffffff\" color: red }\n"
     "\tedge: { sourcename: \"00402000\" targetname: \"00402000\" color: green }\n"
     "\tedge: { sourcename: \"00401000\" targetname: \"00402000\" color: blue }\n"
     "}\n"},

    // The outlying jump lands inside an instruction: a node that no walk
    // visited, labelled with its own line only, empty since the host has no
    // text for an address that is no item's head.
    {"edge_destination_never_walked",
     {code(0x401000, 2, "jz", 0x402000, false, {"loc_402000"}),
      code(0x401002, 5, "mov", NO_ADDR, false, {"eax", "1"}), code(0x401007, 1, "retn"),
      code(0x402000, 2, "jmp", 0x401003, false, {"near ptr loc_401002+1"})},
     {function(0x401000, 0x401008)},
     "\tnode: { title: \"00401000\" label: \"\f7200401000:"
     "\n\f7300401000 jz loc_402000"
     "\" borderwidth: 5 color: white }\n"
     "\tnode: { title: \"00402000\" label: \"\f7200402000:"
     "\n\f7300402000 jmp near ptr loc_401002+1"
     "\" color: khaki }\n"
     "\tnode: { title: \"00401002\" label: \"\f7200401002:"
     "\n\f7300401002 mov eax, 1"
     "\n\f7300401007 retn"
     "\" color: white }\n"
     "\tnode: { title: \"00401003\" label: \"\f7200401003:"
     "\n\f7300401003 "
     "\" color: white }\n"
     "\tedge: { sourcename: \"00401000\" targetname: \"00401002\" color: red }\n"
     "\tedge: { sourcename: \"00401000\" targetname: \"00402000\" color: green }\n"
     "\tedge: { sourcename: \"00402000\" targetname: \"00401003\" color: black }\n"
     "}\n"},

    // The walk takes the data item as a jump, the normalizer gives it no
    // text: the branch search finds no jump before the end of the discovery
    // order, so the item's own target decides the colours; with no text it
    // is no jump for the fall-through edges either.
    {"branch_search_past_the_end_of_the_order",
     {as_data(code(0x401000, 2, "jz", 0x401003, false, {"short loc_401003"})),
      code(0x401002, 1, "inc", NO_ADDR, false, {"eax"}), code(0x401003, 1, "retn")},
     {function(0x401000, 0x401004)},
     "\tnode: { title: \"00401000\" label: \"\f7200401000:"
     "\n\f7300401000 jz short loc_401003"
     "\" borderwidth: 5 color: white }\n"
     "\tnode: { title: \"00401002\" label: \"\f7200401002:"
     "\n\f7300401002 inc eax"
     "\" color: white }\n"
     "\tnode: { title: \"00401003\" label: \"\f7200401003:"
     "\n\f7300401003 retn"
     "\" color: white }\n"
     "\tedge: { sourcename: \"00401000\" targetname: \"00401002\" color: red }\n"
     "\tedge: { sourcename: \"00401000\" targetname: \"00401003\" color: green }\n"
     "\tedge: { sourcename: \"00401000\" targetname: \"00401002\" color: blue }\n"
     "\tedge: { sourcename: \"00401002\" targetname: \"00401003\" color: blue }\n"
     "}\n"},

    // The same search meets a real jump later in the discovery order: that
    // jump colours the data item's edges.
    {"branch_search_meeting_a_later_jump",
     {as_data(code(0x401000, 2, "jz", 0x401004, false, {"short loc_401004"})),
      code(0x401002, 2, "jmp", 0x401005, false, {"short loc_401005"}), code(0x401004, 1, "nop"),
      code(0x401005, 1, "retn")},
     {function(0x401000, 0x401006)},
     "\tnode: { title: \"00401000\" label: \"\f7200401000:"
     "\n\f7300401000 jz short loc_401004"
     "\" borderwidth: 5 color: white }\n"
     "\tnode: { title: \"00401002\" label: \"\f7200401002:"
     "\n\f7300401002 jmp short loc_401005"
     "\" color: white }\n"
     "\tnode: { title: \"00401004\" label: \"\f7200401004:"
     "\n\f7300401004 nop"
     "\" color: white }\n"
     "\tnode: { title: \"00401005\" label: \"\f7200401005:"
     "\n\f7300401005 retn"
     "\" color: white }\n"
     "\tedge: { sourcename: \"00401000\" targetname: \"00401002\" color: black }\n"
     "\tedge: { sourcename: \"00401000\" targetname: \"00401004\" color: black }\n"
     "\tedge: { sourcename: \"00401002\" targetname: \"00401005\" color: black }\n"
     "\tedge: { sourcename: \"00401000\" targetname: \"00401002\" color: blue }\n"
     "\tedge: { sourcename: \"00401004\" targetname: \"00401005\" color: blue }\n"
     "}\n"},

    // Tail calls to two other functions: their starts are outlying nodes,
    // labelled with their first line only, since no walk enters them.
    {"tail_calls_to_other_functions",
     {code(0x401000, 2, "test", NO_ADDR, false, {"eax", "eax"}),
      code(0x401002, 2, "jz", 0x402000, false, {"helper"}),
      code(0x401004, 3, "cmp", NO_ADDR, false, {"eax", "1"}),
      code(0x401007, 5, "jmp", 0x403000, false, {"other"}), code(0x40100c, 1, "retn"),
      code(0x402000, 1, "push", NO_ADDR, false, {"ebp"}), code(0x402001, 1, "retn"),
      code(0x403000, 2, "xor", NO_ADDR, false, {"eax", "eax"}), code(0x403002, 1, "retn")},
     {function(0x401000, 0x40100d), function(0x402000, 0x402002, "helper"),
      function(0x403000, 0x403003, "other")},
     "\tnode: { title: \"00401000\" label: \"\f7200401000:"
     "\n\f7300401000 test eax, eax"
     "\n\f7300401002 jz helper"
     "\" borderwidth: 5 color: white }\n"
     "\tnode: { title: \"00402000\" label: \"\f7200402000:"
     "\n\f7300402000 push ebp"
     "\" color: khaki }\n"
     "\tnode: { title: \"00401004\" label: \"\f7200401004:"
     "\n\f7300401004 cmp eax, 1"
     "\n\f7300401007 jmp other"
     "\" color: white }\n"
     "\tnode: { title: \"00403000\" label: \"\f7200403000:"
     "\n\f7300403000 xor eax, eax"
     "\" color: khaki }\n"
     "\tnode: { title: \"0040100c\" label: \"\f720040100c:"
     "\n\f730040100c retn"
     "\" color: white }\n"
     "\tedge: { sourcename: \"00401000\" targetname: \"00401004\" color: red }\n"
     "\tedge: { sourcename: \"00401000\" targetname: \"00402000\" color: green }\n"
     "\tedge: { sourcename: \"00401004\" targetname: \"00403000\" color: black }\n"
     "}\n"},
};

INSTANTIATE_TEST_SUITE_P(cases, gdl_writer, testing::ValuesIn(CASES),
                         test::case_name{});

}  // namespace
