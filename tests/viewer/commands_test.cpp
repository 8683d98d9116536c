// render, graph --view and graph --all end to end: exit statuses, what
// reaches standard output and error, and the files they write.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>

#include <nlohmann/json.hpp>

#include "tests/cli/run_qtrell.h"
#include "tests/support/temp_path.h"
#include "tests/support/test_host.h"
#include "tests/viewer/svg_elements.h"
#include "tests/support/case_name.h"
#include "tests/support/sample_pe.h"

namespace {

namespace fs = std::filesystem;
using test::run_qtrell;

// The stream is a temporary, so the file is flushed and closed when the statement ends and a
// command run next sees all of it. Binary mode keeps line feeds as given.
void write_file(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Directory iteration has no fixed order, so the names are sorted; comparisons with literal lists
// and the binary searches below depend on that. Subfolders are listed too, but not entered.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// Counts line feeds, so a last line without one is not counted.
std::size_t lines_of(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST(Render, WritesTheFormatOfTheExtension) {
  const test::scoped_directory dir;
  write_file(dir.file("g.gdl"), "graph: { title: \"t\" node: { title: \"a\" } node: { title: \"b\" } "
                                "edge: { sourcename: \"a\" targetname: \"b\" color: red } }");
  for (const char* extension : {"svg", "png", "html", "dot", "json"}) {
    const std::string output = dir.file(std::string("g.") + extension);
    const test::command_result result = run_qtrell({"render", dir.file("g.gdl"), "--output", output, "--title", "T"});
    EXPECT_EQ(result.status, 0) << extension << ": " << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(fs::file_size(output) > 0) << extension;
  }
  // If no edge is drawn in this colour, at() throws and the test fails. The one edge is declared
  // "red" in the GDL, which has to arrive in the SVG as #ff0000.
  EXPECT_EQ(test::read_svg(test::read_file(dir.file("g.svg"))).edge_strokes.at("#ff0000"), 1U);
  EXPECT_NE(test::read_file(dir.file("g.svg")).find(">T</text>"), std::string::npos) << "--title";
}

struct refused_case {
  const char* name;
  std::string gdl;
  std::string output;
  std::string err;  // after "qtrell: "; {dir} stands for the folder
};

// Cases are shown by name, not as bytes.
void PrintTo(const refused_case& c, std::ostream* out) { *out << c.name; }

class RenderRefuses : public testing::TestWithParam<refused_case> {};

// Every row must end the same way: status 2, one exact line on standard error, and a folder
// holding only the input. A temporary file left behind would show up in that listing as well.
TEST_P(RenderRefuses, WithOneLineExitTwoAndNothingWritten) {
  const refused_case& c = GetParam();
  const test::scoped_directory dir;
  write_file(dir.file("in.gdl"), c.gdl);
  // The limit of two blocks is passed in every row but matters only to "TooManyBlocks", whose
  // graph has three nodes; the other rows fail for their own reason first.
  const test::command_result result = run_qtrell({"render", dir.file("in.gdl"), "--output", dir.file(c.output), "--max-blocks", "2"});
  EXPECT_EQ(result.status, 2);
  // The message is the text being searched and not the pattern, so its brackets and dots need no
  // escaping. dir.file("") has to end with the separator, because the rows write "{dir}in.gdl"
  // without one.
  const std::string err = std::regex_replace(c.err, std::regex("\\{dir\\}"), dir.file(""));
  EXPECT_EQ(result.err, "qtrell: " + err + "\n");
  EXPECT_EQ(names_in(dir.file("")), std::vector<std::string>{"in.gdl"}) << "nothing written, no part left";
}

// Positions are line and column, both from 1. In "Malformed" the name x at column 29 is taken as
// the value of label, so the colon at column 30 stands where the next attribute name or the
// closing brace should be.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderRefuses,
    testing::Values(
        refused_case{"Malformed", "graph: {\n  node: { title: \"a\" label: x: }\n}", "out.svg",
                     "{dir}in.gdl:2:30: expected an attribute name or \"}\" in the node, found \":\""},
        refused_case{"Unsupported", "graph: { graph: { } }", "out.json",
                     "{dir}in.gdl:1:10: nested subgraphs (\"graph:\" inside a graph) are not supported"},
        refused_case{"Extension", "graph: { }", "out.txt",
                     "{dir}out.txt: the output's extension must be .svg, .png, .html, .dot or .json"},
        refused_case{"TooManyBlocks", "graph: { node: { title: \"a\" } node: { title: \"b\" } node: { title: \"c\" } }",
                     "out.png",
                     "{dir}out.png: not laid out: 3 blocks, more than 2 (Graphviz would take long); add --max-blocks 3 "
                     "to lay it out anyway, or write .dot or .json"},
        refused_case{"NoFolder", "graph: { }", "missing/out.dot", "{dir}missing/out.dot: cannot write: No such file or directory"}),
    test::case_name{});

// Graphviz without its plug-ins (an empty plug-in folder) cannot lay out.
TEST(Render, AGraphvizFailureIsOneLineAndExitTwo) {
  const test::scoped_directory dir;
  // GVBINDIR tells Graphviz where its plug-ins are. The folder has to exist and stay empty, and it
  // therefore appears in the listing at the end of the test.
  fs::create_directory(dir.file("no-plugins"));
  write_file(dir.file("g.gdl"), "graph: { node: { title: \"a\" } }");
  const test::command_result result = run_qtrell({"render", dir.file("g.gdl"), "--output", dir.file("g.svg")},
                                                 {.standard_output = "", .shell_setup = "GVBINDIR=" + dir.file("no-plugins") + "; export GVBINDIR"});
  EXPECT_EQ(result.status, 2);
  // Only the start is compared, because the rest of the line carries the reason for the failure;
  // the line count below still holds it to a single line.
  EXPECT_TRUE(result.err.starts_with("qtrell: " + dir.file("g.svg") + ": Graphviz could not lay the graph out: ")) << result.err;
  EXPECT_EQ(lines_of(result.err), 1U);
  EXPECT_EQ(names_in(dir.file("")), (std::vector<std::string>{"g.gdl", "no-plugins"}));
}

// Runs the same graph command without and with --view. Both write main.gdl, so the file read
// further down is the one from the second run, the same run that drew the picture it is compared
// with.
TEST(GraphView, DrawsTheShownGraphAndLeavesTheOutputsAsTheyWere) {
  QTRELL_SKIP_WITHOUT_SAMPLE_PE();
  const test::scoped_directory dir;
  const std::vector<std::string> graph = {"graph", QTRELL_SAMPLE_PE, "--function", "main", "--output", dir.file("main.gdl")};
  const test::command_result plain = run_qtrell(graph);
  std::vector<std::string> viewed = graph;
  viewed.insert(viewed.end(), {"--view", dir.file("main.svg")});
  const test::command_result shown = run_qtrell(viewed);
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.out, plain.out) << "the GDL file's path";
  EXPECT_EQ(shown.err, plain.err);
  const std::string svg = test::read_file(dir.file("main.svg"));
  EXPECT_NE(svg.find("_main at 004016d5"), std::string::npos) << "the title names the function";
  const std::string gdl = test::read_file(dir.file("main.gdl"));
  const test::svg_elements found = test::read_svg(svg);
  // The tab in front ties the match to the start of an entry as the GDL file indents it, and keeps
  // "nearedge: {" from being counted as "edge: {".
  EXPECT_EQ(found.nodes, occurrences(gdl, "\tnode: {"));
  EXPECT_EQ(found.edges, occurrences(gdl, "\tedge: {"))
      << "one SVG node per GDL node, one SVG edge per GDL edge";
}

// The graph file is written and its path printed before the picture is attempted. A limit of one
// block then refuses only the picture: the status is 2, yet main.gdl stays and main.png never
// appears.
TEST(GraphView, APictureNotDrawnIsOneLineAfterTheGraphIsWritten) {
  QTRELL_SKIP_WITHOUT_SAMPLE_PE();
  const test::scoped_directory dir;
  const test::command_result result = run_qtrell({"graph", QTRELL_SAMPLE_PE, "--function", "main", "--output",
                                                  dir.file("main.gdl"), "--view", dir.file("main.png"), "--max-blocks", "1"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, dir.file("main.gdl") + "\n");
  EXPECT_TRUE(result.err.starts_with("qtrell: " + dir.file("main.png") + ": not laid out: ")) << result.err;
  EXPECT_EQ(lines_of(result.err), 1U);
  EXPECT_EQ(names_in(dir.file("")), std::vector<std::string>{"main.gdl"});
}

TEST(GraphView, SaysNothingOfItsOwnWhenThePluginShowsNoGraph) {
  const test::scoped_directory dir;
  // Two ways to end up without a graph: a database the plug-in declines, and a run with --cancel.
  // Each is compared with its own run without --view, so the test needs no copy of the messages or
  // the statuses.
  for (const std::vector<std::string>& run :
       {std::vector<std::string>{"graph", test::cli_data("arm.json")},
        std::vector<std::string>{"graph", test::cli_data("two_functions.json"), "--cancel"}}) {
    std::vector<std::string> viewed = run;
    viewed.insert(viewed.end(), {"--view", dir.file("v.html")});
    const test::command_result plain = run_qtrell(run);
    const test::command_result shown = run_qtrell(viewed);
    EXPECT_EQ(shown.status, plain.status);
    EXPECT_EQ(shown.err, plain.err) << "the plug-in's messages, byte for byte";
    EXPECT_FALSE(fs::exists(dir.file("v.html")));
  }
}

// Relies on the functions command printing one line per function. This gives the tests below a
// count that does not come from graph --all itself.
std::size_t function_count(const std::string& binary) { return lines_of(run_qtrell({"functions", binary}).out); }

TEST(GraphAll, DrawsEveryFunctionIntoTheFolder) {
  QTRELL_SKIP_WITHOUT_SAMPLE_PE();
  const test::scoped_directory dir;
  const std::string folder = dir.file("graphs");
  const test::command_result result =
      run_qtrell({"graph", QTRELL_SAMPLE_PE, "--all", "--output-dir", folder, "--view-format", "svg"});
  const std::size_t functions = function_count(QTRELL_SAMPLE_PE);
  // Guards the checks that follow: with an empty listing the count would be 0, and a summary of
  // nothing drawn could pass.
  ASSERT_GT(functions, 10U);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "qtrell: " + std::to_string(functions) + " functions: " + std::to_string(functions) +
                            " drawn, 0 declined, 0 failed, in " + folder + "\n");
  const std::vector<std::string> names = names_in(folder);
  EXPECT_EQ(names.size(), 2 * functions) << "a graph and a picture per function";
  EXPECT_TRUE(std::binary_search(names.begin(), names.end(), "004016d5-_main.gdl"));
  EXPECT_TRUE(std::binary_search(names.begin(), names.end(), "004016d5-_main.svg"));
  // A run for the single function must give the same bytes as the file from the --all run, so
  // drawing many functions in one go may not let one graph affect another.
  ASSERT_EQ(run_qtrell({"graph", QTRELL_SAMPLE_PE, "--function", "main", "--output", dir.file("m.gdl")}).status, 0);
  EXPECT_EQ(test::read_file(folder + "/004016d5-_main.gdl"), test::read_file(dir.file("m.gdl")))
      << "each a normal activation";
}

TEST(GraphAll, PicturesDrawnSideBySideAreThoseOfASerialRun) {
  QTRELL_SKIP_WITHOUT_SAMPLE_PE();
  const test::scoped_directory dir;
  // The job count doubles as the name of the output folder, so the serial run lands in "1" and the
  // parallel one in "6".
  for (const char* jobs : {"1", "6"}) {
    const test::command_result result = run_qtrell({"graph", QTRELL_SAMPLE_PE, "--all", "--output-dir",
                                                    dir.file(jobs), "--view-format", "svg", "--jobs", jobs});
    ASSERT_EQ(result.status, 0) << result.err;
  }
  const std::vector<std::string> names = names_in(dir.file("1"));
  // The name lists must match before the files are compared: the loop walks only the serial run's
  // names, and an extra file in the other folder would go unseen.
  ASSERT_EQ(names, names_in(dir.file("6")));
  for (const std::string& name : names) {
    EXPECT_EQ(test::read_file(dir.file("1/" + name)), test::read_file(dir.file("6/" + name))) << name;
  }
}

TEST(GraphAll, HostileNamesStayInsideTheFolder) {
  const test::scoped_directory dir;
  nlohmann::json db = nlohmann::json::parse(test::read_file(test::cli_data("two_functions.json")));
  // One pair of names per round, for the two functions of the database. The first pair tries to
  // climb out of the folder; the second holds control bytes and a name of 4000 letters, far beyond
  // the 255 bytes common file systems allow for a file name.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"../../x", "/"}, {std::string("\x01\x1b[31m\n\r\x7f\xff", 9), std::string(4000, 'A')}};
  // The output folders lie two levels deep on purpose. From outside/inside0, "../../x" would lead
  // to x.gdl directly in the test's own folder, and a single step up would leave a file in
  // "outside"; both places are checked after the loop.
  fs::create_directory(dir.file("outside"));
  for (std::size_t i = 0; i < names.size(); ++i) {
    db["functions"][0]["name"] = names[i].first;
    db["functions"][1]["name"] = names[i].second;
    const std::string db_path = dir.file("db" + std::to_string(i) + ".json");
    write_file(db_path, db.dump(1, ' ', false, nlohmann::json::error_handler_t::ignore));
    const std::string folder = dir.file("outside/inside" + std::to_string(i));
    const test::command_result result = run_qtrell({"graph", db_path, "--all", "--output-dir", folder, "--view-format", "png"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(names_in(folder).size(), 4U) << "two graphs, two pictures";
  }
  EXPECT_EQ(names_in(dir.file("outside")), (std::vector<std::string>{"inside0", "inside1"}));
  // Each slash becomes an underscore while the dots stay, so "../../x" turns into ".._.._x" behind
  // the address and a dash. The address also keeps names apart that become equal once their
  // characters are replaced.
  EXPECT_EQ(names_in(dir.file("outside/inside0")),
            (std::vector<std::string>{"00401000-.._.._x.gdl", "00401000-.._.._x.png", "00402000-_.gdl", "00402000-_.png"}));
  EXPECT_FALSE(fs::exists(dir.file("x.gdl")));
}

TEST(GraphAll, ADeclinedDatabaseGetsThePluginsMessageAndTheSummary) {
  const test::scoped_directory dir;
  const test::command_result result = run_qtrell({"graph", test::cli_data("arm.json"), "--all", "--output-dir", dir.file("g")});
  EXPECT_EQ(result.status, 1);
  // Both functions are declined, but the plug-in's message is expected once, followed by the
  // summary. The status is 1, unlike the 2 of a graph or picture that could not be produced.
  EXPECT_EQ(result.err, "[!] Detected an incompatible non-metapc CPU type: arm\n"
                        "qtrell: 2 functions: 0 drawn, 2 declined, 0 failed, in " + dir.file("g") + "\n");
  // Listing a folder that does not exist throws, so this also requires the output folder to be
  // created when nothing is drawn.
  EXPECT_TRUE(names_in(dir.file("g")).empty());
}

TEST(GraphAll, AFunctionThatFailsDoesNotStopTheOthers) {
  QTRELL_SKIP_WITHOUT_SAMPLE_PE();
  const test::scoped_directory dir;
  const test::command_result result = run_qtrell(
      {"graph", QTRELL_SAMPLE_PE, "--all", "--output-dir", dir.file("g"), "--view-format", "html", "--max-blocks", "3"});
  EXPECT_EQ(result.status, 0);
  const std::size_t functions = function_count(QTRELL_SAMPLE_PE);
  std::smatch summary;
  // The groups are the total, the drawn and the not laid out functions. The match holds iterators
  // into result.err, so that string must stay unchanged while the groups are read.
  ASSERT_TRUE(std::regex_search(result.err, summary,
                                std::regex("qtrell: (\\d+) functions: (\\d+) drawn, 0 declined, 0 failed, (\\d+) not laid "
                                           "out \\(more than 3 blocks\\), in .*\n$")))
      << result.err;
  EXPECT_EQ(std::stoul(summary[1]), functions);
  EXPECT_EQ(std::stoul(summary[2]) + std::stoul(summary[3]), functions);
  // Without at least one function above the limit the test would prove nothing about carrying on
  // after a failure.
  EXPECT_GT(std::stoul(summary[3]), 0U);
  EXPECT_EQ(lines_of(result.err), std::stoul(summary[3]) + 1) << "a line for each, then the summary";
  // Every function leaves its graph file, but only the drawn ones a picture. With 10 functions of
  // which 4 are drawn, that makes 14 files, and 6 + 1 = 7 lines on standard error.
  EXPECT_EQ(names_in(dir.file("g")).size(), functions + std::stoul(summary[2]));
}

}  // namespace
