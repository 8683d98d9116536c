// The writer on lists laid out by hand rather than by block discovery, to
// reach the label and edge rules that discovery's own lists never exercise
// alone: the outlying stops, which discovery always backs with a node, and
// a branch with no node before it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/graph/expected_gdl.h"
#include "tests/graph/graph_easy.h"
#include "tests/graph/writer_run.h"
#include "tests/support/temp_path.h"
#include "tests/support/test_host.h"

namespace {

using test::code;

TEST(gdl_writer_on_laid_out_lists, stops_outlying_labels_at_jumps_back_and_returns_only) {
  const std::vector<kernel::item_record> items = {
      code(0x400000, 2, "jmp", 0x401000, false, {"loc_401000"}),
      code(0x401000, 1, "retn"),
      code(0x401001, 5, "call", 0x500000, true, {"sub_500000"}),
      code(0x402000, 2, "jmp", 0x401001, false, {"loc_401001"}),
      code(0x402002, 1, "nop"),
      code(0x403000, 2, "JMP", 0x404000, false, {"loc_404000"}),
      code(0x403002, 1, "nop"),
      code(0x405000, 1, "retn"),
      code(0x405001, 1, "nop"),
  };
  const auto lay_out = [](function_graph& graph) {
    for (const addr_t node : {0x401000u, 0x402000u, 0x403000u, 0x405000u}) graph.add_node(node);
    for (const addr_t insn : {0x401000u, 0x401001u, 0x402000u, 0x402002u, 0x403000u, 0x403002u,
                              0x405000u, 0x405001u}) {
      graph.add_insn(insn);
    }
    graph.add_edge(0x400000, 0x401000);
  };
  const test::scoped_temp_file output;
  const test::graph_run run =
      test::write_graph(output.path(), items, {test::function(0x401000, 0x401006)}, lay_out);

  // In the body a return goes on to the call; the jump back into the body
  // ends its label, the jump elsewhere does not, the outlying return does.
  // The branch at 0x400000 has no node before it. The call falls through.
  EXPECT_EQ(run.contents,
            test::default_file(
                "00401000",
                "\tnode: { title: \"00401000\" label: \"\f7200401000:"
                "\n\f7300401000 retn"
                "\n\f7300401001 call sub_500000"
                "\" borderwidth: 5 color: white }\n"
                "\tnode: { title: \"00402000\" label: \"\f7200402000:"
                "\n\f7300402000 jmp loc_401001"
                "\" color: khaki }\n"
                "\tnode: { title: \"00403000\" label: \"\f7200403000:"
                "\n\f7300403000 JMP loc_404000"
                "\n\f7300403002 nop"
                "\" color: khaki }\n"
                "\tnode: { title: \"00405000\" label: \"\f7200405000:"
                "\n\f7300405000 retn"
                "\" color: khaki }\n"
                "\tedge: { sourcename: \"ffffffff\" targetname: \"00401000\" color: black }\n"
                "\tedge: { sourcename: \"00401000\" targetname: \"00402000\" color: blue }\n"
                "\tedge: { sourcename: \"00402000\" targetname: \"00403000\" color: blue }\n"
                "\tedge: { sourcename: \"00403000\" targetname: \"00405000\" color: blue }\n"
                "}\n"));
  EXPECT_TRUE(test::graph_easy_accepts(output.path()));
}

}  // namespace
