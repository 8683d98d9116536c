// The header and palette: every setting reaches its line, in its column.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "host/host.h"
#include "tests/graph/expected_gdl.h"
#include "tests/graph/graph_easy.h"
#include "tests/graph/writer_run.h"
#include "tests/support/temp_path.h"
#include "tests/support/test_host.h"
#include "tests/support/case_name.h"

namespace {

// The cases fill these fields by position, so their order matters: in `100, 20, 30` the numbers
// are layout_downfactor, xlspace and xspace. Swapping two fields of the same type would still
// compile and silently change what each case sets.
struct settings {
  bool manhattan_edges;
  bool splines;
  bool finetuning;
  const char* layoutalgorithm;
  std::int32_t layout_downfactor;
  std::int32_t xlspace;
  std::int32_t xspace;
  bool strip_comments;
  const char* graph_color;
  const char* node_color;

  void apply(function_graph& graph) const {
    graph.manhattan_edges = manhattan_edges;
    graph.splines = splines;
    graph.finetuning = finetuning;
    // The copy includes the terminating null and checks no length, so a name used in a case must
    // fit the graph's buffer. The same holds for both colours below.
    std::strcpy(graph.layoutalgorithm, layoutalgorithm);
    graph.layout_downfactor = layout_downfactor;
    graph.xlspace = xlspace;
    graph.xspace = xspace;
    graph.strip_comments = strip_comments;
    std::strcpy(graph.graph_color, graph_color);
    std::strcpy(graph.node_color, node_color);
  }
};

// The one instruction's line holds quotes, a backslash and a comment, so
// the label shows which way strip_comments went.
constexpr const char* LINE = R"(cmp al, "\"   ; backslash "x")";

struct header_case {
  const char* name;
  settings chosen;
  std::string expected;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name in
// failure messages instead of the object's raw bytes.
void PrintTo(const header_case& c, std::ostream* out) { *out << c.name; }

std::string with_palette(const std::string& header, const std::string& rest) {
  return header + std::string(test::PALETTE_LINE) + rest;
}

// With strip_comments on, LINE loses its comment and the blanks before it, and the quotes and the
// backslash each gain a backslash: `cmp al, \"\\\"`. With it off, the comment stays, quotes turn
// into single quotes and the backslash is doubled: `cmp al, '\\'   ; backslash 'x'`. Zero,
// negative numbers and both ends of the 32-bit range are expected as plain decimals.
const header_case CASES[] = {
    {"form_defaults",
     {false, true, true, "mindepthslow", 100, 20, 30, true, "white", "white"},
     with_palette(test::default_header("00401000"),
                  "\tnode: { title: \"00401000\" label: \"\f7200401000:"
                  "\n\f7300401000 " R"(cmp al, \"\\\")"
                  "\" borderwidth: 5 color: white }\n"
                  "}\n")},
    {"manhattan_maxdepthslow_no_finetuning_negative_numbers",
     {true, false, false, "maxdepthslow", -5, -1, INT32_MIN, false, "white", "white"},
     with_palette("graph:\n"
                  "{\n"
                  "\ttitle:                \"graph of 00401000\"\n"
                  "\tmanhattan_edges:      yes\n"
                  "\tsplines:              no\n"
                  "\tfinetuning:           no\n"
                  "\tlayoutalgorithm:      maxdepthslow\n"
                  "\tlayout_downfactor:    -5\n"
                  "\txlspace:              -1\n"
                  "\txspace:               -2147483648\n"
                  "\tcolor:                white\n"
                  "\n"
                  "\t// Color Palette\n",
                  "\tnode: { title: \"00401000\" label: \"\f7200401000:"
                  "\n\f7300401000 " R"(cmp al, '\\'   ; backslash 'x')"
                  "\" borderwidth: 5 color: white }\n"
                  "}\n")},
    {"minbackward_extremes_and_other_colours",
     {false, true, true, "minbackward", 0, INT32_MAX, -30, true, "lightgrey", "lightyellow"},
     with_palette("graph:\n"
                  "{\n"
                  "\ttitle:                \"graph of 00401000\"\n"
                  "\tmanhattan_edges:      no\n"
                  "\tsplines:              yes\n"
                  "\tfinetuning:           yes\n"
                  "\tlayoutalgorithm:      minbackward\n"
                  "\tlayout_downfactor:    0\n"
                  "\txlspace:              2147483647\n"
                  "\txspace:               -30\n"
                  "\tcolor:                lightgrey\n"
                  "\n"
                  "\t// Color Palette\n",
                  "\tnode: { title: \"00401000\" label: \"\f7200401000:"
                  "\n\f7300401000 " R"(cmp al, \"\\\")"
                  "\" borderwidth: 5 color: lightyellow }\n"
                  "}\n")},
};

std::vector<kernel::item_record> one_instruction() {
  // The operands match the part of LINE before its semicolon; the comment exists in LINE alone.
  kernel::item_record item = test::code(0x401000, 2, "cmp", NO_ADDR, false, {"al", R"("\")"});
  item.line = LINE;
  return {item};
}

// getline drops each newline, and a final newline adds no empty entry: "a\nb\n" gives two lines,
// an empty text none.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The one instruction written to `path`, the settings chosen before the
// analysis.
test::graph_run written_with(const settings& chosen, const std::string& path) {
  // The function ends at 0x401002, right after the two-byte instruction at 0x401000.
  return test::write_graph(path, one_instruction(), {test::function(0x401000, 0x401002)},
                           [&](function_graph& graph) {
                             chosen.apply(graph);
                             graph.analyze();
                           });
}

class gdl_header : public testing::TestWithParam<header_case> {};

TEST_P(gdl_header, carries_the_settings) {
  const header_case& c = GetParam();
  // Stays in scope to the end of the test because the second check goes back to the file by its
  // path.
  const test::scoped_temp_file output;
  const test::graph_run run = written_with(c.chosen, output.path());
  EXPECT_EQ(run.contents, c.expected);
  EXPECT_TRUE(test::graph_easy_accepts(output.path()));
}

// Lines 3 to 11: the key, its colon and its blanks fill 22 characters after
// the tab, so every value starts in the 24th.
TEST_P(gdl_header, starts_every_value_in_column_24) {
  const header_case& c = GetParam();
  const test::scoped_temp_file output;
  const test::graph_run run = written_with(c.chosen, output.path());
  const std::vector<std::string> lines = lines_of(run.contents);
  // Stops the test on a short file, before the loop indexes up to lines[10].
  ASSERT_GE(lines.size(), 14u);
  // Indexes count from 0: 2 is the title line, 10 the colour line.
  for (std::size_t i = 2; i <= 10; ++i) {
    const std::string& line = lines[i];
    SCOPED_TRACE(line);
    ASSERT_GT(line.size(), 23u);
    EXPECT_EQ(line[0], '\t');
    // The last non-blank among indexes 0 to 22 must be the first colon, so only blanks stand
    // between them. For `title:` the colon is at 6 and blanks fill 7 to 22; for
    // `layout_downfactor:` it is at 18 and they fill 19 to 22.
    EXPECT_EQ(line.find(':'), line.find_last_not_of(' ', 22));
    // Needed besides the check above, which would also pass if index 23 were one more blank.
    EXPECT_EQ(line.find_first_not_of(' ', line.find(':') + 1), 23u);
  }
}

// Each of the three cases runs through both TEST_P bodies, which makes six tests.
INSTANTIATE_TEST_SUITE_P(settings, gdl_header, testing::ValuesIn(CASES),
                         test::case_name{});

TEST(gdl_palette, is_line_14_with_42_entries_from_32_to_73) {
  const test::scoped_temp_file output;
  const test::graph_run run = test::write_graph(
      output.path(), one_instruction(), {test::function(0x401000, 0x401002)});
  const std::vector<std::string> lines = lines_of(run.contents);
  ASSERT_GE(lines.size(), 14u);
  EXPECT_EQ(lines[11], "");
  EXPECT_EQ(lines[12], "\t// Color Palette");
  // lines_of removed the newline that PALETTE_LINE ends with, so it is put back before comparing.
  // Entries 32 to 73 inclusive make 42.
  EXPECT_EQ(lines[13] + "\n", test::PALETTE_LINE);
}

}  // namespace
