// The graph server's routes over real HTTP on a loopback port: what each
// answers, and how it refuses what it does not serve.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "kernel/host_state.h"
#include "tests/cli/run_qtrell.h"
#include "tests/serve/served_sample.h"
#include "tests/support/sample_pe.h"
#include "tests/support/temp_path.h"
#include "tests/support/test_host.h"
#include "tests/viewer/svg_elements.h"
#include "serve/graph_server.h"

namespace {

// Eight lowercase hex digits without 0x, the form the paths and the list's rows use; the tests put
// 0x before it only for the command's --address.
constexpr const char* MAIN = "004016d5";      // _main of the sample: 3 blocks, 3 edges
constexpr const char* CLASSIFY = "0040160b";  // _classify, which main calls

using test::served_sample;

// A default-constructed sregex_iterator marks the end, so the distance is the number of matches
// that do not overlap. The iterators point into both arguments, which outlive the call even when
// the pattern is a temporary.
std::size_t count_of(const std::string& text, const std::regex& pattern) {
  return static_cast<std::size_t>(std::distance(std::sregex_iterator(text.begin(), text.end(), pattern), std::sregex_iterator()));
}

// The brace keeps out attributes that merely start with the word, and the word boundary keeps out
// longer words that end in it.
std::size_t gdl_nodes(const std::string& gdl) { return count_of(gdl, std::regex(R"(\bnode:\s*\{)")); }
// The prefixes must be spelled out: there is no word boundary inside "backedge", so a plain edge
// pattern would miss "backedge: {".
std::size_t gdl_edges(const std::string& gdl) { return count_of(gdl, std::regex(R"(\b(?:near|back)?edge:\s*\{)")); }

// Uses EXPECT, since ASSERT cannot return from a function with a value. A request that got no
// answer yields a JSON null, and a body that is not JSON makes parse throw, which ends the calling
// test.
nlohmann::json json_of(const httplib::Result& result) {
  EXPECT_TRUE(result);
  if (!result) return nullptr;
  EXPECT_EQ(result->status, 200) << result->body;
  return nlohmann::json::parse(result->body);
}

TEST(GraphServer, ServesThePageAndItsFiles) {
  QTRELL_SKIP_WITHOUT_SAMPLE_PE();
  served_sample served(2000);
  // The root and a function's address expect the same marker, since both answer with the page that
  // loads the script.
  const struct {
    const char* path;
    const char* media_type;
    const char* contains;
  } cases[] = {
      {"/", "text/html; charset=utf-8", "/page/app.js"},
      {"/function/004016d5?strip=yes&xspace=40", "text/html; charset=utf-8", "/page/app.js"},
      {"/page/app.js", "text/javascript; charset=utf-8", "function route()"},
      {"/page/style.css", "text/css; charset=utf-8", "#canvas"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const httplib::Result result = served.get(c.path);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->get_header_value("Content-Type"), c.media_type);
    EXPECT_EQ(result->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_NE(result->body.find(c.contains), std::string::npos);
  }
  EXPECT_NE(served.get("/")->get_header_value("Content-Security-Policy").find("default-src 'self'"), std::string::npos);

  // Nothing is compressed, whatever the browser accepts (Brotli over a long
  // function list takes seconds).
  httplib::Client client = served.client();
  // Offers three encodings, so an answer without Content-Encoding is the server's choice and not
  // the client's lack of support.
  const httplib::Result list = client.Get("/api/functions", {{"Accept-Encoding", "br, gzip, deflate"}});
  ASSERT_TRUE(list);
  EXPECT_FALSE(list->has_header("Content-Encoding")) << list->get_header_value("Content-Encoding");
  // The body must start as plain JSON too: compressed bytes sent without the header would fail
  // here.
  EXPECT_EQ(list->body.front(), '{');
}

TEST(GraphServer, ListsEveryFunctionWithItsCountsOnceSurveyed) {
  QTRELL_SKIP_WITHOUT_SAMPLE_PE();
  served_sample served(2000);
  // The list can be asked for while the survey is still at work; only after this wait must
  // surveyed equal total.
  served.server().wait_until_surveyed();
  const nlohmann::json list = json_of(served.get("/api/functions"));
  EXPECT_EQ(list["binary"], "sample.exe");
  EXPECT_EQ(list["surveyed"], list["total"]);
  EXPECT_EQ(list["functions"].size(), list["total"].get<std::size_t>());
  // Without this flag, a list that lacks main would pass with none of its row checked.
  bool found = false;
  // A row is an array read by position: 0 is the start, 1 the end, 2 the name, 4 the size and 5
  // the number of blocks.
  for (const auto& row : list["functions"]) {
    if (row[0] != MAIN) continue;
    found = true;
    EXPECT_EQ(row[1], "00401793");
    EXPECT_EQ(row[2], "_main");
    // The end is exclusive, so the size is the plain difference, 0xbe or 190 bytes.
    EXPECT_EQ(row[4], 0x401793 - 0x4016d5);
    EXPECT_EQ(row[5], 3);  // blocks
  }
  EXPECT_TRUE(found);
}

TEST(GraphServer, AFunctionsViewHasItsGraphCallersAndFingerprints) {
  QTRELL_SKIP_WITHOUT_SAMPLE_PE();
  served_sample served(2000);
  // The caller list is expected to be complete only after the survey, so callers_complete is
  // checked after this wait.
  served.server().wait_until_surveyed();
  const nlohmann::json view = json_of(served.get(std::string("/api/function/") + CLASSIFY));
  EXPECT_EQ(view["name"], "_classify");
  EXPECT_EQ(view["graph"]["outcome"], "shown");
  EXPECT_EQ(view["graph"]["too_large"], false);
  EXPECT_TRUE(view["callers_complete"]);
  bool main_calls = false;
  // Looks through all callers, so the test depends neither on their order nor on main being the
  // only one.
  for (const auto& caller : view["callers"]) main_calls |= caller["start"] == MAIN;
  EXPECT_TRUE(main_calls) << view["callers"].dump();

  // The fingerprints are the fingerprint command's own.
  const test::command_result printed = test::run_qtrell({"fingerprint", QTRELL_SAMPLE_PE, "--address", std::string("0x") + CLASSIFY});
  ASSERT_EQ(printed.status, 0) << printed.err;
  // The command's line is the start, the code CRC, the text digest and the name, parted by single
  // spaces. Comparing the whole output also shows that --address printed no other function.
  const std::string expected = std::string(CLASSIFY) + " " + view["fingerprint"]["code_crc"].get<std::string>() + " " +
                               view["fingerprint"]["text_digest"].get<std::string>() + " _classify\n";
  EXPECT_EQ(printed.out, expected);
}

TEST(GraphServer, EveryFunctionsFingerprintsAreTheFingerprintCommands) {
  QTRELL_SKIP_WITHOUT_SAMPLE_PE();
  served_sample served(2000);
  served.server().wait_until_surveyed();
  const test::command_result printed = test::run_qtrell({"fingerprint", QTRELL_SAMPLE_PE});
  ASSERT_EQ(printed.status, 0) << printed.err;
  // Gathers one line for each row in the list's order, so the one comparison at the end covers the
  // set of functions and their order as well as each fingerprint.
  std::string shown;
  // Held in a variable because the loop refers into it; a subscript of a temporary would leave the
  // range dangling.
  const nlohmann::json list = json_of(served.get("/api/functions"));
  for (const auto& row : list["functions"]) {
    const nlohmann::json view = json_of(served.get("/api/function/" + row[0].get<std::string>()));
    shown += view["start"].get<std::string>() + " " + view["fingerprint"]["code_crc"].get<std::string>() + " " +
             view["fingerprint"]["text_digest"].get<std::string>() + " " + view["name"].get<std::string>() + "\n";
  }
  EXPECT_EQ(shown, printed.out);
}

TEST(GraphServer, TheGraphFilesAgreeWithEachOtherAndWithTheGraphCommand) {
  QTRELL_SKIP_WITHOUT_SAMPLE_PE();
  served_sample served(2000);
  // Each case spells the same settings twice, as a query for the server and as --set arguments for
  // the command: strip=yes goes with Strip Comments=yes. The first case compares the defaults.
  const struct {
    const char* query;
    std::vector<std::string> settings;
  } cases[] = {
      {"", {}},
      {"?strip=yes&edge=manhattan", {"--set", "Strip Comments=yes", "--set", "Edge Type=manhattan"}},
      {"?xspace=45&layout=minbackward", {"--set", "X-Node Space=45", "--set", "Layout Algorithm=minbackward"}},
  };
  // Keeps each case's graph for the checks after the loop. Server and command would also agree if
  // both ignored their settings, so the graphs must differ from the default one.
  std::vector<std::string> seen;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const httplib::Result gdl = served.get(std::string("/graph/") + MAIN + ".gdl" + c.query);
    ASSERT_TRUE(gdl);
    ASSERT_EQ(gdl->status, 200);

    // A new directory for each case, so a file left by an earlier case cannot pass for this one's
    // output.
    const test::scoped_directory dir;
    std::vector<std::string> arguments = {"graph", QTRELL_SAMPLE_PE, "--address", std::string("0x") + MAIN, "--output", dir.file("f.gdl")};
    arguments.insert(arguments.end(), c.settings.begin(), c.settings.end());
    const test::command_result command = test::run_qtrell(arguments);
    ASSERT_EQ(command.status, 0) << command.err;
    std::ifstream written(dir.file("f.gdl"), std::ios::binary);
    // Compared byte for byte, which is why the file is opened in binary mode.
    EXPECT_EQ(gdl->body, std::string(std::istreambuf_iterator<char>(written), {}));

    const httplib::Result svg = served.get(std::string("/graph/") + MAIN + ".svg" + c.query);
    ASSERT_TRUE(svg);
    ASSERT_EQ(svg->status, 200);
    EXPECT_EQ(svg->get_header_value("Content-Type"), "image/svg+xml");
    const test::svg_elements elements = test::read_svg(svg->body);
    // The picture must draw as many nodes and edges as the graph text declares, whatever the
    // settings.
    EXPECT_EQ(elements.nodes, gdl_nodes(gdl->body));
    EXPECT_EQ(elements.edges, gdl_edges(gdl->body));
    seen.push_back(gdl->body);
  }
  EXPECT_NE(seen[0], seen[1]);
  EXPECT_NE(seen[0], seen[2]);

  const httplib::Result png = served.get(std::string("/graph/") + MAIN + ".png");
  ASSERT_TRUE(png);
  EXPECT_EQ(png->status, 200);
  // The hex escape ends at P, which is no hex digit, so the literal is the four bytes that open
  // the PNG signature.
  EXPECT_EQ(png->body.substr(0, 4), "\x89PNG");
}

TEST(GraphServer, RequestsAtOnceGetTheGraphsTheyWouldGetOneByOne) {
  QTRELL_SKIP_WITHOUT_SAMPLE_PE();
  served_sample served(2000);
  const std::vector<std::string> paths = {
      std::string("/graph/") + MAIN + ".gdl", std::string("/graph/") + MAIN + ".gdl?strip=yes",
      std::string("/graph/") + CLASSIFY + ".gdl?xspace=50", std::string("/graph/") + CLASSIFY + ".svg"};
  std::vector<std::string> alone;
  // The answers got one at a time are the reference for the concurrent ones.
  for (const std::string& path : paths) alone.push_back(served.get(path)->body);

  // Several clients ask for these and for fresh answers, all at once, more
  // (function, answers) than the server keeps.
  constexpr std::size_t clients = 8;
  // Sized before the threads start. Each thread appends only to its own element, so no lock is
  // needed.
  std::vector<std::vector<std::string>> bodies(clients);
  std::vector<std::thread> threads;
  for (std::size_t client = 0; client < clients; ++client) {
    threads.emplace_back([&, client] {
      for (std::size_t i = 0; i < paths.size(); ++i) {
        // Client times ten plus i gives 32 distinct values, 0 to 3 for client 0 and 70 to 73 for
        // client 7, since i stays below ten. Each get makes its own HTTP client, so the threads
        // share none.
        const httplib::Result fresh = served.get(std::string("/api/function/") + MAIN + "?xlspace=" + std::to_string(client * 10 + i));
        // Starting at the client's number makes the clients ask for different graphs at the same
        // moment: client 5 begins with path 1, as 5 % 4 is 1.
        const httplib::Result result = served.get(paths[(i + client) % paths.size()]);
        // A failure is stored as an empty body and shows up as a mismatch after the join, on the
        // test's own thread.
        bodies[client].push_back(fresh && result && fresh->status == 200 && result->status == 200 ? result->body : "");
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t client = 0; client < clients; ++client) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
      EXPECT_EQ(bodies[client][i], alone[(i + client) % paths.size()]) << paths[(i + client) % paths.size()];
    }
  }
}

TEST(GraphServer, AGraphAboveTheBlockLimitIsLaidOutOnlyWhenForced) {
  QTRELL_SKIP_WITHOUT_SAMPLE_PE();
  // One block below what main has, so the limit is exceeded by the smallest margin.
  served_sample served(2);  // main has 3 blocks
  const nlohmann::json view = json_of(served.get(std::string("/api/function/") + MAIN));
  EXPECT_EQ(view["graph"]["blocks"], 3);
  EXPECT_EQ(view["graph"]["too_large"], true);
  EXPECT_EQ(view["max_blocks"], 2);

  const httplib::Result refused = served.get(std::string("/graph/") + MAIN + ".svg");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 409);
  EXPECT_NE(refused->body.find("3 blocks"), std::string::npos) << refused->body;
  // The limit concerns the layout only: the graph text of the same function is still served
  // without force.
  EXPECT_EQ(served.get(std::string("/graph/") + MAIN + ".gdl")->status, 200);

  const httplib::Result forced = served.get(std::string("/graph/") + MAIN + ".svg?force=yes");
  ASSERT_TRUE(forced);
  EXPECT_EQ(forced->status, 200);
  EXPECT_EQ(test::read_svg(forced->body).nodes, 3u);
  // With force the view no longer calls the graph too large, though the limit of two still stands.
  EXPECT_EQ(json_of(served.get(std::string("/api/function/") + MAIN + "?force=yes"))["graph"]["too_large"], false);
}

TEST(GraphServer, RefusesWhatItDoesNotServe) {
  QTRELL_SKIP_WITHOUT_SAMPLE_PE();
  served_sample served(2000);
  // Unknown paths and addresses give 404, while a known path with a bad query gives 400. The
  // address 1004016d5 has main's start as its low 32 bits, so it would be found if the parser cut
  // it to that width.
  const struct {
    std::string path;
    int status;
  } cases[] = {
      {"/function/004016d6", 404},  // inside main, not a start
      {"/function/00000000", 404},
      {"/function/1004016d5", 404},
      {"/function/0x4016d5", 404},
      {"/function/zz", 404},
      {"/api/function/ffffffff", 404},
      {"/graph/004016d5.exe", 404},
      {"/graph/004016d5.svg/../../../etc/passwd", 404},
      {"/page/../../../../etc/passwd", 404},
      {"/page/%2e%2e/%2e%2e/etc/passwd", 404},
      {"/page/..%2fgraph_server.cpp", 404},
      {"/page/index.html", 404},
      {"/etc/passwd", 404},
      {"/api/functions/../../etc/passwd", 404},
      {"/function/004016d5?strip=maybe", 400},
      {"/function/004016d5?bogus=1", 400},
      {"/api/function/004016d5?xspace=-1", 400},
      {"/api/function/004016d5?xspace=1e3", 400},
      {"/api/function/004016d5?xspace=99999", 400},
      {"/api/function/004016d5?edge=manhattan&edge=splines", 400},
      {"/api/function/004016d5?strip=yes%00", 400},
      {"/api/function/004016d5?strip=%3Cscript%3E", 400},
      {"/graph/004016d5.svg?force=maybe", 400},
      {"/api/functions?x=1", 400},
      {"/?file=/etc/passwd", 400},
      {"/api/function/004016d5?" + std::string(6000, 'a') + "=1", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const httplib::Result result = served.get(c.path);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status) << result->body;
    EXPECT_EQ(result->get_header_value("Content-Type"), "text/plain; charset=utf-8");
    // An entry for root opens the usual passwd file, so its absence shows that no path reached it.
    EXPECT_EQ(result->body.find("root:"), std::string::npos);
    // Exactly one line feed: each refusal is a single line, even when the query is 6000 characters
    // long.
    EXPECT_EQ(std::count(result->body.begin(), result->body.end(), '\n'), 1) << result->body;
  }

  httplib::Client client = served.client();
  const httplib::Result results[] = {client.Post("/", "x=1", "application/x-www-form-urlencoded"),
                                     client.Put("/api/functions", "x", "text/plain"), client.Delete("/"),
                                     client.Options("/"), client.Patch("/function/004016d5", "x", "text/plain")};
  for (const httplib::Result& result : results) {
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 405);
    EXPECT_EQ(result->get_header_value("Allow"), "GET, HEAD");
  }
  // And it still serves.
  EXPECT_EQ(served.get("/")->status, 200);
}

TEST(GraphServer, APictureThatFailsIsOneMessageAndTheServerGoesOn) {
  QTRELL_SKIP_WITHOUT_SAMPLE_PE();
  served_sample served(2000);
  // Asks for the graph text first, so that the later failure comes from drawing and not from
  // building the graph.
  ASSERT_EQ(served.get(std::string("/graph/") + MAIN + ".gdl")->status, 200);
  // Without its folder, the server cannot draw the graph it already has.
  const std::string work_dir = served.server().work_dir();
  std::filesystem::remove_all(work_dir);
  const httplib::Result failed = served.get(std::string("/graph/") + MAIN + ".svg");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 500);
  EXPECT_EQ(std::count(failed->body.begin(), failed->body.end(), '\n'), 1) << failed->body;
  EXPECT_NE(failed->body.find("cannot write"), std::string::npos) << failed->body;

  // Puts the folder back and then asks for a picture not requested before, so it has to be drawn
  // anew.
  std::filesystem::create_directory(work_dir);
  EXPECT_EQ(served.get("/")->status, 200);
  const httplib::Result drawn = served.get(std::string("/graph/") + CLASSIFY + ".svg");
  ASSERT_TRUE(drawn);
  EXPECT_EQ(drawn->status, 200);
}

TEST(GraphServer, HostileNamesStayTextInTheListTheGraphAndThePicture) {
  // Two bytes that are not valid UTF-8, then markup characters, a closing script tag and the end
  // mark of a CDATA section.
  const std::string hostile = "\xff\xfe<b>&\"x</script>]]>";
  // Needs no sample PE, so it does not skip. The hostile text is both a function's name, for the
  // list, and the call's operand, for the picture. The caller spans 0x2000 to 0x2006, a five-byte
  // call and a one-byte ret, which make one block.
  served_sample served(2000, kernel::database::from_items(
                                 {test::code(0x1000, 1, "ret"), test::code(0x2000, 5, "call", 0x1000, true, {hostile}),
                                  test::code(0x2005, 1, "ret")},
                                 {test::function(0x1000, 0x1001, hostile), test::function(0x2000, 0x2006, "caller")}));

  const nlohmann::json list = json_of(served.get("/api/functions"));
  ASSERT_EQ(list["functions"].size(), 2u);
  EXPECT_EQ(list["functions"][0][2], "\xef\xbf\xbd\xef\xbf\xbd<b>&\"x</script>]]>");  // invalid bytes replaced

  const httplib::Result svg = served.get("/graph/00002000.svg");
  ASSERT_TRUE(svg);
  ASSERT_EQ(svg->status, 200) << svg->body;
  // None of these may stand raw in the SVG source.
  for (const char* markup : {"<b>", "</script>", "]]>", "\xff"}) {
    EXPECT_EQ(svg->body.find(markup), std::string::npos) << markup;
  }
  const test::svg_elements elements = test::read_svg(svg->body);
  EXPECT_EQ(elements.nodes, 1u);
  bool named = false;
  // Once the SVG is read, the same characters must come back as text, which shows that they were
  // escaped and not dropped.
  for (const std::string& text : elements.node_texts) named |= text.find("<b>&") != std::string::npos && text.find("</script>]]>") != std::string::npos;
  EXPECT_TRUE(named);  // the operand, as text
}

TEST(GraphServer, AStopBeforeTheServerListensIsNotLost) {
  kernel::install_database({});
  server::graph_server served({"empty", 2000, QTRELL_EXE});
  std::string error;
  ASSERT_TRUE(served.bind("127.0.0.1", 0, error)) << error;
  // Stop and run are called in turn on this one thread, so a forgotten stop would leave the test
  // hanging in run.
  served.stop();
  served.run();  // returns at once instead of serving forever
  EXPECT_FALSE(served.work_dir().empty());
}

// Memory must not grow with the binary: the survey lets go of each batch
// of functions it decoded, and a view of the function it decoded.
TEST(GraphServer, HoldsNoDecodedFunctionOnceAnalysedAndShown) {
  QTRELL_SKIP_WITHOUT_SAMPLE_PE();
  served_sample served(2000);
  served.server().wait_until_surveyed();
  // Runs on the host's thread after the survey's last step, which is over.
  EXPECT_EQ(json_of(served.get(std::string("/api/function/") + MAIN))["graph"]["outcome"], "shown");
  const auto& regions = kernel::host().db.regions;
  // With no regions at all, the count below would be zero and prove nothing.
  ASSERT_FALSE(regions.empty());
  const auto decoded = std::count_if(regions.begin(), regions.end(), [](const kernel::region& r) { return r.decoded; });
  EXPECT_EQ(decoded, 0) << "of " << regions.size() << " regions";
}

TEST(GraphServer, LeavesNoFileBehind) {
  QTRELL_SKIP_WITHOUT_SAMPLE_PE();
  // Declared outside the block, so the path is still known after the server is destroyed at the
  // block's end.
  std::string work_dir;
  {
    served_sample served(2000);
    work_dir = served.server().work_dir();
    // Shows that the folder did exist, without which its absence at the end would mean nothing.
    ASSERT_TRUE(std::filesystem::is_directory(work_dir));
    EXPECT_EQ(served.get(std::string("/graph/") + MAIN + ".png")->status, 200);
    EXPECT_TRUE(std::filesystem::is_empty(work_dir));  // what was drawn is kept in memory only
  }
  EXPECT_FALSE(std::filesystem::exists(work_dir));
}

}  // namespace
