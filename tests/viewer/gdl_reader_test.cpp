// The GDL reader on hand-made files: every construct it reads, and the
// errors it reports for what it cannot.
#include <gtest/gtest.h>

#include <ostream>

#include "viewer/gdl_reader.h"
#include "tests/support/case_name.h"

namespace viewer {
namespace {

// A text that does not parse is recorded as a failure with the reader's error line, and the caller
// gets an empty graph. A test that indexes nodes or edges must therefore ASSERT their count first,
// as the tests below do.
gdl_graph read_or_fail(std::string_view text) {
  read_result result = read_gdl(text, "hand.gdl");
  EXPECT_TRUE(result.graph) << result.error.line();
  return result.graph ? std::move(*result.graph) : gdl_graph{};
}

// A label keeps its first lines, each cut at a length, and the graph at
// most so many lines in all: what is left out is counted.
TEST(GdlReader, KeepsWhatALabelHoldsWithinItsCaps) {
  std::string many;
  // The text gets a backslash and an n, the escape for a line break, not a raw line feed. With the
  // word end after the last one there are MAX_KEPT_LABEL_LINES + 6 lines, hence the 6 left out
  // below.
  for (std::size_t i = 0; i < MAX_KEPT_LABEL_LINES + 5; ++i) many += "l\\n";
  const std::string wide(MAX_KEPT_LINE_BYTES + 7, 'w');
  const gdl_graph graph = read_or_fail("graph: { node: { title: \"a\" label: \"" + many + "end\" } node: { title: \"b\" label: \"\f40" +
                                       wide + "\\nnext\" } }");
  ASSERT_EQ(graph.nodes.size(), 2U);
  EXPECT_EQ(graph.nodes[0].label.size(), MAX_KEPT_LABEL_LINES);
  EXPECT_EQ(graph.nodes[0].lines_left_out, 6U) << "five lines and the last";
  EXPECT_EQ(graph.nodes[0].attributes.text("label"), "") << "the text is not kept beside its lines";
  ASSERT_EQ(graph.nodes[1].label.size(), 2U);
  // The colour code's three bytes do not count towards the cap: exactly MAX_KEPT_LINE_BYTES of the
  // w's stay and the other 7 are reported as cut. The next line starts with a fresh allowance.
  EXPECT_EQ(graph.nodes[1].label[0].plain_text(), wide.substr(0, MAX_KEPT_LINE_BYTES));
  EXPECT_EQ(graph.nodes[1].label[0].runs[0].color, 40);
  EXPECT_EQ(graph.nodes[1].label[0].cut_bytes, 7U);
  EXPECT_EQ(graph.nodes[1].label[1].plain_text(), "next");
  EXPECT_EQ(graph.nodes[1].lines_left_out, 0U);

  // The second argument is how many lines may still be kept. At 0 the text is split all the same,
  // so that a, b and c are counted as left out.
  const split_lines none = split_label("a\nb\nc", 0);
  EXPECT_TRUE(none.lines.empty());
  EXPECT_EQ(none.left_out, 3U) << "a graph whose lines are all spent keeps no more";
}

TEST(GdlReader, ReadsEveryConstruct) {
  const gdl_graph graph = read_or_fail(
      "// a comment before the graph\n"
      "graph: {\n"
      "  title: \"every \\\"construct\\\"\"   /* a block\n comment */\n"
      "  xspace: 30 layout_downfactor: -4 scaling: 0.5\n"
      "  splines: yes foldnode.color: red\n"
      "  colorentry 40: 1 2 3 colorentry 7 : 255 0 255\n"
      "  node: { title: \"a\" label: \"\\f40red\\f07mag\\nsecond \\\\ line\\n\\fxy\" borderwidth: 5 color: white }\n"
      "  node: { title: \"b\" }\n"
      "  edge: { sourcename: \"a\" targetname: \"b\" color: green }\n"
      "  nearedge: { sourcename: \"b\" targetname: \"a\" }\n"
      "  backedge: { sourcename: \"b\" targetname: \"b\" thickness: 2 }\n"
      "}\n");
  EXPECT_EQ(graph.attributes.text("title"), "every \"construct\"");
  EXPECT_EQ(graph.attributes.number("xspace"), 30);
  EXPECT_EQ(graph.attributes.number("layout_downfactor"), -4);
  // The fraction is looked up as the text that was written; the whole numbers above, with a sign
  // or without, come from number().
  EXPECT_EQ(graph.attributes.text("scaling"), "0.5");
  EXPECT_EQ(graph.attributes.yes_no("splines"), true);
  EXPECT_EQ(graph.attributes.text("foldnode.color"), "red");
  EXPECT_EQ(graph.palette.at(40), (rgb{1, 2, 3}));
  EXPECT_EQ(graph.palette.at(7), (rgb{255, 0, 255}));

  ASSERT_EQ(graph.nodes.size(), 2U);
  const gdl_node& a = graph.nodes[0];
  EXPECT_EQ(a.title, "a");
  ASSERT_EQ(a.label.size(), 3U);
  // A colour code takes two digits, so \f07mag is colour 7 and the text mag. The colour ends with
  // its line: the second line names none and is back at DEFAULT_TEXT_COLOR, not still at 7. The
  // doubled backslash there is the escape for a single one.
  EXPECT_EQ(a.label[0].runs, (std::vector<text_run>{{40, "red"}, {7, "mag"}}));
  EXPECT_EQ(a.label[1].runs, (std::vector<text_run>{{DEFAULT_TEXT_COLOR, "second \\ line"}}));
  EXPECT_EQ(a.label[2].plain_text(), "xy") << "a form feed without two digits selects nothing";
  EXPECT_EQ(a.attributes.number("borderwidth"), 5);
  EXPECT_EQ(a.attributes.text("color"), "white");
  EXPECT_TRUE(graph.nodes[1].label.empty());
  EXPECT_EQ(graph.nodes[1].position, (source_position{9, 3}));

  ASSERT_EQ(graph.edges.size(), 3U);
  EXPECT_EQ(graph.edges[0].keyword, edge_keyword::edge);
  EXPECT_EQ(graph.edges[0].attributes.text("color"), "green");
  EXPECT_EQ(graph.edges[1].keyword, edge_keyword::nearedge);
  EXPECT_EQ(graph.edges[1].source, "b");
  EXPECT_EQ(graph.edges[1].target, "a");
  EXPECT_EQ(graph.edges[2].keyword, edge_keyword::backedge);
}

// What a disassembler's bytes put into a label: raw form feeds with two
// digits, raw line feeds, quotes, backslashes that escape nothing, and a
// backslash at the very end of the text.
TEST(GdlReader, KeepsTheBytesOfLabelsAsWritten) {
  // A backslash before a quote has two readings. In the title of the test above it escapes the
  // quote; here, at the end of the first two labels, the backslash is text and the quote closes
  // the label, or the colour and border width that follow would be swallowed as label text. The
  // quotes around a, with no backslash before them, stay inside the label.
  const gdl_graph graph = read_or_fail(
      "graph: {\n"
      "\tnode: { title: \"n\" label: \"\f72n:\n\f73mov \"a\" ; \"C:\\x\\\" color: white }\n"
      "\tnode: { title: \"m\" label: \"C:\\\" borderwidth: 5 color: khaki }\n"
      "\tnode: { title: \"q\" label: \"\x80\xff\" }\n"
      "}\n");
  ASSERT_EQ(graph.nodes.size(), 3U);
  ASSERT_EQ(graph.nodes[0].label.size(), 2U);
  EXPECT_EQ(graph.nodes[0].label[0].runs, (std::vector<text_run>{{72, "n:"}}));
  EXPECT_EQ(graph.nodes[0].label[1].runs, (std::vector<text_run>{{73, "mov \"a\" ; \"C:\\x\\"}}));
  EXPECT_EQ(graph.nodes[0].attributes.text("color"), "white");
  EXPECT_EQ(graph.nodes[1].label[0].plain_text(), "C:\\");
  EXPECT_EQ(graph.nodes[1].attributes.number("borderwidth"), 5);
  EXPECT_EQ(graph.nodes[2].label[0].plain_text(), "\x80\xff");
}

// One text the reader must refuse. The position is a line and a column, both from 1, and the
// message is what follows them in the error line.
struct malformed_case {
  const char* name;
  const char* text;
  source_position position;
  const char* message;
};

// Cases are shown by name, not as bytes.
void PrintTo(const malformed_case& c, std::ostream* out) { *out << c.name; }

class MalformedGdl : public testing::TestWithParam<malformed_case> {};

TEST_P(MalformedGdl, SaysWhereAndWhatWasExpected) {
  const malformed_case& c = GetParam();
  const read_result result = read_gdl(c.text, "bad.gdl");
  ASSERT_FALSE(result.graph);
  // For StrayByte the line starts with bad.gdl:1:17: and the message follows. The whole line is
  // compared, so a new wording in the reader has to be carried into the table.
  EXPECT_EQ(result.error.line(), "bad.gdl:" + std::to_string(c.position.line) + ":" +
                                     std::to_string(c.position.column) + ": " + c.message);
}

// Where a position points depends on the error: at the token found in place of the expected one,
// at the opening quote or comment mark when the end is missing (2:10 for the string), and at the
// node or edge keyword when a title or target is missing or a title is repeated. Unclosed ends
// with a line break, so the end of its file is at 3:1.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedGdl,
    testing::Values(
        malformed_case{"Empty", "", {1, 1}, "expected \"graph\", found the end of the file"},
        malformed_case{"NoColon", "graph {", {1, 7}, "expected \":\" after \"graph\", found \"{\""},
        malformed_case{"NoBrace", "graph: node", {1, 8}, "expected \"{\" to open the graph, found \"node\""},
        malformed_case{"Unclosed", "graph: {\n title: \"x\"\n", {3, 1},
                       "expected a node, an edge, a colorentry, a graph attribute or \"}\", found the end of the file"},
        malformed_case{"AfterEnd", "graph: { } x", {1, 12},
                       "expected the end of the file after the graph's closing \"}\", found \"x\""},
        malformed_case{"UnterminatedString", "graph: {\n  title: \"abc\n", {2, 10},
                       "a string that does not end (a closing \" expected)"},
        malformed_case{"UnterminatedComment", "graph: { /* x", {1, 10}, "a comment that does not end (\"*/\" expected)"},
        malformed_case{"StrayByte", "graph: { title: @ }", {1, 17},
                       "the byte 0x40 where a name, number, string, \"{\", \"}\" or \":\" is expected"},
        malformed_case{"MissingValue", "graph: { title: }", {1, 17},
                       "expected a value (a string, a number or a name) for \"title\", found \"}\""},
        malformed_case{"NodeWithoutTitle", "graph: {\n  node: { label: \"x\" } }", {2, 3}, "the node has no \"title\""},
        malformed_case{"EdgeWithoutTarget", "graph: { edge: { sourcename: \"a\" } }", {1, 10},
                       "the edge has no \"targetname\""},
        malformed_case{"NodeAttributeNotNamed", "graph: { node: { 5: x } }", {1, 18},
                       "expected an attribute name or \"}\" in the node, found the number 5"},
        malformed_case{"DuplicateTitle", "graph: { node: { title: \"a\" }\n node: { title: \"a\" } }", {2, 2},
                       "a second node titled \"a\""},
        malformed_case{"ColourOutOfRange", "graph: { colorentry 40: 1 256 0 }", {1, 27},
                       "expected a green component from 0 to 255, found the number 256"},
        malformed_case{"ColourNumberMissing", "graph: { colorentry: 1 2 3 }", {1, 20},
                       "expected a colour number, found \":\""},
        malformed_case{"NestedGraph", "graph: { graph: { } }", {1, 10},
                       "nested subgraphs (\"graph:\" inside a graph) are not supported"},
        malformed_case{"Region", "graph: { region: { } }", {1, 10}, "\"region\" is not supported"},
        malformed_case{"BracedValue", "graph: { node: { title: \"a\" loc: { x: 1 } } }", {1, 34},
                       "values in braces (\"loc: { ... }\") are not supported"}),
    test::case_name{});

}  // namespace
}  // namespace viewer
