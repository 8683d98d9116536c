// Pictures drawn through Graphviz, checked in the SVG's own elements: what
// the GDL says about nodes, edges and colours reaches the picture, and no
// byte of a label can change its structure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "tests/support/case_name.h"
#include "tests/support/temp_path.h"
#include "tests/support/test_host.h"
#include "tests/viewer/svg_elements.h"
#include "viewer/gdl_reader.h"
#include "viewer/graph_view.h"
#include "viewer/json_writer.h"
#include "viewer/picture.h"

namespace viewer {
namespace {

// Every node kind (entry, body, outlying, and a node only an edge names),
// every edge colour, and label text in palette colours and the default.
constexpr const char* EVERY_KIND =
    "graph: {\n"
    "\ttitle: \"graph of 00001000\"\n"
    "\tcolorentry 40: 102 102 102\tcolorentry 72: 255 000 000\tcolorentry 73: 153 153 153\n"
    "\tnode: { title: \"00001000\" label: \"\f7200001000:\n\f7300001000 \f40push\" borderwidth: 5 color: white }\n"
    "\tnode: { title: \"00001010\" label: \"\f7200001010:\nret\" color: white }\n"
    "\tnode: { title: \"00002000\" label: \"\f7200002000:\" color: khaki }\n"
    "\tedge: { sourcename: \"00001000\" targetname: \"00001010\" color: green }\n"
    "\tedge: { sourcename: \"00001000\" targetname: \"00002000\" color: red }\n"
    "\tedge: { sourcename: \"00002000\" targetname: \"00001010\" color: black }\n"
    "\tedge: { sourcename: \"00001010\" targetname: \"00002000\" color: blue }\n"
    "\tedge: { sourcename: \"ffffffff\" targetname: \"00001000\" color: black }\n"
    "}\n";

// The file's bytes are held here, and not its path, because the folder it was drawn in is gone
// once draw returns. They are empty when nothing was written.
struct drawn {
  picture_outcome outcome;
  std::string file;
};

// The drawing program is built beside qtrell, not beside this test program.
void use_drawing_program(const char* program = QTRELL_DRAW_EXE) { ::setenv("QTRELL_DRAW_PROGRAM", program, 1); }

// Reads the GDL, starts the picture, waits for its outcome in finish() and only then reads the
// file back. Text that does not parse is recorded as a failure and gives an empty result. The
// drawing program is set on each call, so a test that pointed it elsewhere does not affect this
// one.
drawn draw(std::string_view gdl, output_format format, std::size_t max_blocks = DEFAULT_MAX_BLOCKS) {
  use_drawing_program();
  const read_result read = read_gdl(gdl, "test.gdl");
  EXPECT_TRUE(read.graph) << read.error.line();
  if (!read.graph) return {};
  const test::scoped_directory dir;
  picture_request request;
  request.output_path = dir.file(std::string("picture.") + extension_of(format));
  request.format = format;
  request.max_blocks = max_blocks;
  drawn result{start_picture(*read.graph, request).finish(), ""};
  if (std::filesystem::exists(request.output_path)) result.file = test::read_file(request.output_path);
  return result;
}

TEST(Picture, KeepsNodesEdgesAndColoursOfTheGraph) {
  const drawn svg = draw(EVERY_KIND, output_format::svg);
  ASSERT_EQ(svg.outcome.status, picture_status::written) << svg.outcome.message;
  const test::svg_elements found = test::read_svg(svg.file);
  EXPECT_EQ(found.nodes, 4U) << "the three nodes and the one only an edge names";
  EXPECT_EQ(found.edges, 5U);
  EXPECT_EQ(found.node_fills, (std::map<std::string, std::size_t>{{"#ffffff", 3}, {"#f0e68c", 1}}));
  EXPECT_EQ(found.node_strokes.at("5"), 1U) << "the entry's border";
  EXPECT_EQ(found.edge_strokes,
            (std::map<std::string, std::size_t>{{"#000000", 2}, {"#00ff00", 1}, {"#ff0000", 1}, {"#0000ff", 1}}));
  // The palette's decimal parts come back in hexadecimal: 153 is 99 and 102 is 66. A colour code
  // takes just two digits, so \f7200001000: is colour 72 and then the text 00001000:, which makes
  // the three red address lines.
  EXPECT_EQ(found.text_fills, (std::map<std::string, std::size_t>{
                                  {"#ff0000", 3}, {"#999999", 1}, {"#666666", 1}, {"#000000", 2}}))
      << "address lines, instruction addresses, a palette colour, and default text (ret, the missing node)";
  EXPECT_NE(svg.file.find("graph of 00001000"), std::string::npos) << "the title";
  // The legend is looked for in the whole file, as the counts above cover the graph's own nodes
  // and edges only. In the SVG the hyphen of fall-through is written as a character reference.
  for (const char* legend : {"taken", "not taken", "jump", "fall&#45;through", "entry block", "outlying block"}) {
    EXPECT_NE(svg.file.find(legend), std::string::npos) << legend;
  }
}

// The .dot output names the settings as Graphviz attributes, so no drawn curve has to be judged.
// At 72 pixels to the inch, an xspace of 36 becomes a nodesep of 36 / 72 = 0.5.
TEST(Picture, EdgeStylesFollowTheGraphsSettings) {
  for (const auto& [setting, splines] : {std::pair{"manhattan_edges: yes", "splines=ortho"},
                                         std::pair{"splines: yes", "splines=true"},
                                         std::pair{"splines: no", "splines=polyline"}}) {
    const std::string gdl = std::string("graph: { ") + setting + " xspace: 36 node: { title: \"a\" } }";
    const drawn dot = draw(gdl, output_format::dot);
    EXPECT_NE(dot.file.find(splines), std::string::npos) << setting;
    EXPECT_NE(dot.file.find("nodesep=0.5"), std::string::npos) << "36 pixels are half an inch";
  }
}

TEST(Picture, EveryFormatIsWrittenWhole) {
  const drawn png = draw(EVERY_KIND, output_format::png);
  EXPECT_TRUE(png.file.starts_with("\x89PNG\r\n")) << png.outcome.message;
  const drawn html = draw(EVERY_KIND, output_format::html);
  EXPECT_TRUE(html.file.starts_with("<!DOCTYPE html>"));
  EXPECT_EQ(test::read_svg(html.file).nodes, 4U);
  EXPECT_EQ(html.file.find("http://"), html.file.find("http://www.w3.org")) << "nothing fetched from the network";
  EXPECT_EQ(html.file.find("src="), std::string::npos);
  const drawn json = draw(EVERY_KIND, output_format::json);
  EXPECT_NE(json.file.find("\"kind\": \"outlying\""), std::string::npos);
  EXPECT_NE(json.file.find("\"kind\": \"fall-through\""), std::string::npos);
}

// Label text carries the binary's bytes: markup, quotes, the ends of CDATA
// and scripts, bytes beyond ASCII that are or are not UTF-8, control bytes.
TEST(Picture, HostileLabelTextStaysText) {
  const std::string hostile = "<b>&amp;\"'</b> ]]> </script><script>x()</script> \xc3\xa9 \x80\xff \x01";
  // The graph's title is hostile too: copied unescaped into a page, it would close the title
  // element and open a script.
  const std::string gdl = "graph: { title: \"" + std::string("</title><script>") + "\" node: { title: \"a\" label: \"" +
                          hostile + "\" } node: { title: \"b\" label: \"\xfe\" } edge: { sourcename: \"a\" targetname: \"b\" } }";
  for (const output_format format : {output_format::svg, output_format::html}) {
    const drawn picture = draw(gdl, format);
    ASSERT_EQ(picture.outcome.status, picture_status::written) << picture.outcome.message;
    const test::svg_elements found = test::read_svg(picture.file);
    EXPECT_EQ(found.nodes, 2U);
    EXPECT_EQ(found.edges, 1U);
    ASSERT_EQ(found.node_texts.size(), 2U);
    // The bytes c3 a9 are valid UTF-8 and stay one character; 80 and ff are not, so each becomes
    // the character of the same number; 01 becomes U+2401, that is 2400 plus 1. The label's &amp;
    // is read back as those five characters, so its ampersand was escaped as well.
    EXPECT_EQ(found.node_texts[0], "<b>&amp;\"'</b> ]]> </script><script>x()</script> \u00e9 \u0080\u00ff \u2401")
        << "bytes that are no UTF-8 as their Latin-1 characters, control bytes as their pictures";
    EXPECT_EQ(found.node_texts[1], "\u00fe");
    EXPECT_EQ(picture.file.find("<b>"), std::string::npos);
    EXPECT_EQ(picture.file.find("]]>"), std::string::npos);
    const std::size_t scripts = format == output_format::html ? 1 : 0;
    std::size_t count = 0;
    for (std::size_t at = picture.file.find("<script"); at != std::string::npos; at = picture.file.find("<script", at + 1)) ++count;
    EXPECT_EQ(count, scripts) << "only the page's own script";
  }
}

TEST(Picture, LongLabelsAreCutInThePictureOnly) {
  std::string label;
  for (int i = 0; i < 75; ++i) label += "line " + std::to_string(i) + "\n";
  const std::string gdl = "graph: { node: { title: \"a\" label: \"" + label + "last\" } }";
  const drawn svg = draw(gdl, output_format::svg);
  const test::svg_elements found = test::read_svg(svg.file);
  ASSERT_EQ(found.node_texts.size(), DEFAULT_MAX_LABEL_LINES + 1);
  EXPECT_EQ(found.node_texts.back(), "\u2026 16 more lines");
  const drawn json = draw(gdl, output_format::json);
  EXPECT_NE(json.file.find("\"last\""), std::string::npos) << "data keeps every line";
}

// Graphviz's reader refuses a stretch of text or a name longer than 16,384
// bytes: whatever the graph holds, the .dot file qtrell writes reads back
// in Graphviz's own dot, and a line cut in the picture says so.
struct dot_case {
  const char* name;
  std::string gdl;
  bool cut;  // a label line is cut
};

void PrintTo(const dot_case& c, std::ostream* out) { *out << c.name; }

// The attributes go in as raw GDL, so the caller writes the name, the colon and the quotes.
std::string one_node(const std::string& attributes) { return "graph: { node: { title: \"a\" " + attributes + " } }"; }

// Each byte a label may hold as it is, but the line feed, the form feed and
// the string's own quote and escape.
std::string every_label_byte() {
  std::string bytes;
  // The counter is an int, as an unsigned char would wrap before 256 and never end the loop. It
  // starts at 1, which leaves the zero byte out; with the four others skipped, 251 bytes remain.
  for (int byte = 1; byte < 256; ++byte) {
    if (byte != '\n' && byte != '\f' && byte != '"' && byte != '\\') bytes += static_cast<char>(byte);
  }
  return bytes;
}

class DotFile : public testing::TestWithParam<dot_case> {};

TEST_P(DotFile, ReadsBackInGraphviz) {
  if (std::system("command -v dot > /dev/null") != 0) GTEST_SKIP() << "needs Graphviz's dot program";
  const drawn dot = draw(GetParam().gdl, output_format::dot);
  ASSERT_EQ(dot.outcome.status, picture_status::written) << dot.outcome.message;
  const test::scoped_directory dir;
  std::ofstream(dir.file("g.dot"), std::ios::binary) << dot.file;
  // The picture goes to /dev/null since only the exit status counts; what dot reports is kept in a
  // file, to be shown when that status is not 0.
  const std::string command = "dot -Tsvg " + dir.file("g.dot") + " -o /dev/null 2> " + dir.file("err");
  EXPECT_EQ(std::system(command.c_str()), 0) << test::read_file(dir.file("err"));
  // The note must be there when a line is cut and absent otherwise: a needless note fails as a
  // missing one does.
  EXPECT_EQ(dot.file.find(" more bytes") != std::string::npos, GetParam().cut);
}

// The limit on a shown line counts the label's own bytes: exactly MAX_SHOWN_LINE_BYTES tabs or
// control bytes are not cut, even if they take more room once written, while 17000 plain bytes
// are. The flag is about label lines only, so it is false for the titles and the colour name of
// 20000 bytes. 2147483647 is the largest signed 32-bit number, where adding even 1 would overflow.
INSTANTIATE_TEST_SUITE_P(
    Graphs, DotFile,
    testing::Values(dot_case{"plain", EVERY_KIND, false},
                    dot_case{"line_of_17000", one_node("label: \"" + std::string(17000, 'x') + "\""), true},
                    dot_case{"line_of_300000", one_node("label: \"" + std::string(300000, 'x') + "\""), true},
                    dot_case{"tabs_that_widen", one_node("label: \"" + std::string(MAX_SHOWN_LINE_BYTES, '\t') + "\""), false},
                    dot_case{"entities", one_node("label: \"" + std::string(MAX_SHOWN_LINE_BYTES, '\x01') + "\""), false},
                    dot_case{"huge_spacing", "graph: { xspace: 2147483647 yspace: 2147483647 node: { title: \"a\" borderwidth: 2147483647 } }", false},
                    dot_case{"every_byte", one_node("label: \"" + every_label_byte() + "\""), false},
                    dot_case{"long_title", "graph: { title: \"" + std::string(20000, 't') + "\" node: { title: \"a\" } }", false},
                    dot_case{"long_node_title", "graph: { node: { title: \"" + std::string(20000, 'n') + "\" } }", false},
                    dot_case{"long_colour_name",
                             "graph: { node: { title: \"a\" } edge: { sourcename: \"a\" targetname: \"a\" color: " +
                                 std::string(20000, 'c') + " } }",
                             false}),
    test::case_name{});

// A line far wider than a PNG may be is cut, and the PNG holds the picture
// (it was once written empty, or one pixel high).
TEST(Picture, AVeryLongLineStillMakesAPng) {
  const drawn png = draw(one_node("label: \"" + std::string(300000, 'x') + "\nnext\""), output_format::png);
  ASSERT_EQ(png.outcome.status, picture_status::written) << png.outcome.message;
  // Bytes 16 to 23 are read below, and a shorter file would be read past its end.
  ASSERT_GT(png.file.size(), 24U);
  // PNG stores its numbers with the highest byte first. The width follows the 8-byte signature, a
  // 4-byte length and a 4-byte chunk type, hence offset 16, and the height comes 4 bytes later.
  // Each byte is made unsigned first: where char is signed, one from 0x80 up would otherwise widen
  // to a negative number and fill the upper bits.
  const auto be32 = [&](std::size_t at) {
    return (static_cast<unsigned>(static_cast<unsigned char>(png.file[at])) << 24) |
           (static_cast<unsigned>(static_cast<unsigned char>(png.file[at + 1])) << 16) |
           (static_cast<unsigned>(static_cast<unsigned char>(png.file[at + 2])) << 8) |
           static_cast<unsigned>(static_cast<unsigned char>(png.file[at + 3]));
  };
  EXPECT_LE(be32(16), PNG_MAX_PIXELS) << "width";
  EXPECT_GT(be32(20), 40U) << "height: the two lines and the title are there to read";
}

// The JSON file is written a node at a time, laid out as a whole document
// would be; a label longer than the reader keeps says what it left out.
TEST(JsonFile, IsLaidOutAsOneDocumentAndTellsWhatWasLeftOut) {
  std::string many;
  // The loop includes MAX_KEPT_LABEL_LINES itself, so it adds one line over the cap. With the long
  // line before and the empty one after the last break, the third graph's label has
  // MAX_KEPT_LABEL_LINES + 3 lines.
  for (std::size_t i = 0; i <= MAX_KEPT_LABEL_LINES; ++i) many += "l\\n";
  for (const std::string& gdl : {std::string(EVERY_KIND), std::string("graph: { }"),
                                 one_node("label: \"" + std::string(MAX_KEPT_LINE_BYTES + 3, 'w') + "\\n" + many + "\"")}) {
    const read_result read = read_gdl(gdl, "test.gdl");
    ASSERT_TRUE(read.graph) << read.error.line();
    const std::string text = write_json(*read.graph, std::nullopt);
    const nlohmann::json document = nlohmann::json::parse(text);
    // The parsed document is printed again, one tab per level, and must match byte for byte. The
    // library keeps an object's keys sorted, so the writer has to put them out in that order, and
    // a new key belongs at its sorted place.
    EXPECT_EQ(document.dump(1, '\t') + "\n", text);
    if (read.graph->nodes.size() == 1) {
      EXPECT_EQ(document["nodes"][0]["lines"].size(), MAX_KEPT_LABEL_LINES);
      EXPECT_EQ(document["nodes"][0]["lines_left_out"], 3) << "two short lines and the empty last one";
      EXPECT_EQ(document["nodes"][0]["bytes_cut"], 3) << "of the long first line";
    }
  }
}

// Blocks are the nodes the GDL declares: the one only an edge names is not counted, hence 3 and
// not 4. The limit is on the layout, so .dot and .json are written all the same.
TEST(Picture, TooManyBlocksAreNotLaidOutUnlessAskedFor) {
  const drawn refused = draw(EVERY_KIND, output_format::svg, 2);
  EXPECT_EQ(refused.outcome.status, picture_status::too_large);
  EXPECT_NE(refused.outcome.message.find("3 blocks, more than 2"), std::string::npos) << refused.outcome.message;
  EXPECT_NE(refused.outcome.message.find("--max-blocks 3"), std::string::npos);
  EXPECT_EQ(refused.file, "") << "nothing written";
  EXPECT_EQ(draw(EVERY_KIND, output_format::dot, 2).outcome.status, picture_status::written);
  EXPECT_EQ(draw(EVERY_KIND, output_format::json, 2).outcome.status, picture_status::written);
}

TEST(Picture, AMissingDrawingProgramIsOneLine) {
  const read_result read = read_gdl(EVERY_KIND, "test.gdl");
  ASSERT_TRUE(read.graph);
  const test::scoped_directory dir;
  picture_request request;
  request.output_path = dir.file("picture.svg");
  use_drawing_program("/nonexistent/qtrell-draw");
  const picture_outcome outcome = start_picture(*read.graph, request).finish();
  // The variable belongs to the whole process, so it is put back at once for the tests that
  // follow.
  use_drawing_program();
  EXPECT_EQ(outcome.status, picture_status::failed);
  EXPECT_EQ(outcome.message, request.output_path +
                                 ": cannot run the drawing program /nonexistent/qtrell-draw: No such file or directory");
  EXPECT_TRUE(std::filesystem::is_empty(dir.file(""))) << "nothing written";
}

TEST(Picture, FormatFollowsTheExtension) {
  // Case does not matter, .htm and .gv are accepted spellings, and only the last part of the path
  // counts: the folder dir.svg gives b no format.
  EXPECT_EQ(format_of("a/b.SVG"), output_format::svg);
  EXPECT_EQ(format_of("b.png"), output_format::png);
  EXPECT_EQ(format_of("b.htm"), output_format::html);
  EXPECT_EQ(format_of("b.gv"), output_format::dot);
  EXPECT_EQ(format_of("b.json"), output_format::json);
  EXPECT_EQ(format_of("b.gdl"), std::nullopt);
  EXPECT_EQ(format_of("dir.svg/b"), std::nullopt);
}

}  // namespace
}  // namespace viewer
