// qtrell index and search end to end: a folder of the samples indexed,
// again without doubling, and the sample's functions found in it, exactly
// and, for the edited copy, by their blocks.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/cli/run_qtrell.h"

namespace {

using test::run_qtrell;

// Runs qtrell commands one after another and checks their exit status and printed text. The
// fixture copies the sample and a text file into a new folder and indexes it, so its tests start
// from an index of one binary. Searches then query that index with the sample itself, an edited
// copy or a stripped one. Recovered names go through a JSON database that later commands read
// back, and the extents they list are compared with those of the unstripped program.
const std::string edited_elf = std::string(QTRELL_MATCHING_TEST_FILES) + "/edited.elf";
const std::string stripped_elf = std::string(QTRELL_MATCHING_TEST_FILES) + "/sample_stripped.elf";

class IndexCommand : public testing::Test {
 protected:
  // A failed assertion here also keeps the test body from running, so no test goes on with a
  // half-made index.
  void SetUp() override {
    std::filesystem::create_directory(folder_.file("corpus"));
    std::filesystem::copy_file(QTRELL_SAMPLE_ELF, folder_.file("corpus/sample.elf"));
    // There to be skipped: the add must count it without failing. The temporary stream closes at
    // the end of the statement, so the text is on disk before the folder is indexed.
    std::ofstream(folder_.file("corpus/notes.txt")) << "not a binary\n";
    const test::command_result added = run_qtrell({"index", "add", index_path(), folder_.file("corpus")});
    ASSERT_EQ(added.status, 0) << added.err;
    // Kept because only the first add reports the sample as new; a later one finds it already
    // indexed.
    first_add_ = added.out;
  }

  // The index lies beside the corpus folder, not in it, so a second add of the folder does not
  // meet the index as one more file to count.
  [[nodiscard]] std::string index_path() const { return folder_.file("corpus.qidx"); }

  test::scoped_directory folder_;
  std::string first_add_;
};

TEST_F(IndexCommand, AddsEachFileOnceAndCountsTheRest) {
  // How many functions the parentheses hold depends on the sample, so only the text around that
  // number is compared.
  EXPECT_TRUE(first_add_.starts_with("1 files indexed (")) << first_add_;
  EXPECT_NE(first_add_.find(", 0 already indexed, 1 skipped"), std::string::npos) << first_add_;
  const test::command_result again = run_qtrell({"index", "add", index_path(), folder_.file("corpus")});
  ASSERT_EQ(again.status, 0) << again.err;
  // With nothing new the function count is 0 whatever the sample holds, so here the line can be
  // compared whole.
  EXPECT_EQ(again.out,
            "0 files indexed (0 functions), 1 already indexed, 1 skipped (not x86 binaries or database files)\n");
  const test::command_result info = run_qtrell({"index", "info", index_path()});
  ASSERT_EQ(info.status, 0) << info.err;
  // Still one file after two adds: the second stored nothing twice.
  EXPECT_TRUE(info.out.starts_with("files: 1\nfunctions: ")) << info.out;
}

TEST_F(IndexCommand, FindsTheSameFunctionExactly) {
  const test::command_result found = run_qtrell({"search", index_path(), QTRELL_SAMPLE_ELF, "--function", "sum_to"});
  ASSERT_EQ(found.status, 0) << found.err;
  // The index reports absolute, normalised paths, so the expected one is brought to the same form.
  const std::string indexed = std::filesystem::absolute(folder_.file("corpus/sample.elf")).lexically_normal().string();
  // The line break right after the name requires the exact match to be the first one listed, and
  // the space after the path keeps a longer path from passing.
  EXPECT_NE(found.out.find(" sum_to\n  exact   1.000 " + indexed + " "), std::string::npos) << found.out;
}

TEST_F(IndexCommand, AnImportStubFindsStubsOfItsImportOnly) {
  // puts, strlen and printf are the same jump but for their slots.
  const test::command_result found =
      run_qtrell({"search", index_path(), QTRELL_SAMPLE_ELF, "--function", "puts", "--json"});
  ASSERT_EQ(found.status, 0) << found.err;
  const auto matches = nlohmann::json::parse(found.out)["matches"];
  // With no matches the loop below would check nothing and pass.
  ASSERT_FALSE(matches.empty()) << found.out;
  for (const auto& m : matches) EXPECT_EQ(m["name"], "puts") << found.out;
}

TEST_F(IndexCommand, FindsAnEditedFunctionByItsBlocks) {
  const test::command_result found =
      run_qtrell({"search", index_path(), edited_elf, "--function", "sum_to", "--json", "--min-similarity", "0.3"});
  ASSERT_EQ(found.status, 0) << found.err;
  // One function was asked for, so the whole output parses as a single JSON object.
  const nlohmann::json line = nlohmann::json::parse(found.out);
  EXPECT_EQ(line["name"], "sum_to");
  ASSERT_FALSE(line["matches"].empty()) << found.out;
  EXPECT_EQ(line["matches"][0]["kind"], "similar");
  EXPECT_EQ(line["matches"][0]["name"], "sum_to");
  // A similarity of 1.0 would mean that the edit left no trace in the blocks.
  EXPECT_LT(line["matches"][0]["similarity"].get<double>(), 1.0);
}

// `functions` lines by name: "START END".
std::map<std::string, std::string> extents_by_name(const std::string& listing) {
  // The name is the key, so of two functions with one name only the last listed stays.
  std::map<std::string, std::string> extents;
  // Read by words, not by lines: "401000 401010 f" becomes f with "401000 401010". A line with
  // more or fewer than three words would shift all that follow.
  std::istringstream lines(listing);
  std::string start;
  std::string end;
  std::string name;
  while (lines >> start >> end >> name) extents[name] = start + " " + end;
  return extents;
}

// A stripped copy written with the names of its matches: its functions and
// the calls in its graphs then read with them.
TEST_F(IndexCommand, NamesAStrippedCopyFromTheIndex) {
  const std::string named = folder_.file("named.json");
  const test::command_result written = run_qtrell({"search", index_path(), stripped_elf, "--names-to", named});
  ASSERT_EQ(written.status, 0) << written.err;
  EXPECT_NE(written.out.find(" functions named from the index\n"), std::string::npos) << written.out;
  // The status of these runs is not looked at: a failed one gives an empty map, and the lookups
  // below then fail.
  const auto recovered = extents_by_name(run_qtrell({"functions", named}).out);
  const auto original = extents_by_name(run_qtrell({"functions", QTRELL_SAMPLE_ELF}).out);
  for (const char* name : {"sum_to", "classify", "find_char"}) {
    ASSERT_TRUE(recovered.contains(name)) << name;
    // Equal extents show that the name went to the right function, not just to some function.
    EXPECT_EQ(recovered.at(name), original.at(name)) << name;
  }
  const std::string gdl = folder_.file("main.gdl");
  // The graph is asked for by name, so the named database has to know main as well.
  ASSERT_EQ(run_qtrell({"graph", named, "--function", "main", "--output", gdl}).status, 0);
  std::ostringstream text;
  text << std::ifstream(gdl).rdbuf();
  EXPECT_NE(text.str().find("sum_to"), std::string::npos);
}

// A static library's members, indexed with their names, name its functions
// in a stripped program linked against it, the wrapper that tail-calls
// another of them included.
TEST(IndexArchive, NamesAStaticallyLinkedProgram) {
  const std::string files = QTRELL_INDEX_TEST_FILES;
  const test::scoped_directory folder;
  const std::string index = folder.file("library.qidx");
  const test::command_result added = run_qtrell({"index", "add", index, files + "/library.a"});
  ASSERT_EQ(added.status, 0) << added.err;
  // An archive is counted by its members: one path gives 2 files, with as many functions between
  // them as names are looked for below.
  EXPECT_TRUE(added.out.starts_with("2 files indexed (3 functions), 0 already indexed, 0 skipped")) << added.out;
  const std::string named = folder.file("named.json");
  const test::command_result written = run_qtrell({"search", index, files + "/program_stripped", "--names-to", named});
  ASSERT_EQ(written.status, 0) << written.err;
  const auto recovered = extents_by_name(run_qtrell({"functions", named}).out);
  // The same program with its symbols tells where the functions really are.
  const auto original = extents_by_name(run_qtrell({"functions", files + "/program"}).out);
  for (const char* name : {"scale_sum", "plain_sum", "count_above"}) {
    ASSERT_TRUE(recovered.contains(name)) << name;
    EXPECT_EQ(recovered.at(name), original.at(name)) << name;
  }
}

TEST_F(IndexCommand, BadIndexesAndPathsAreOneLineAndExitTwo) {
  std::ofstream(folder_.file("foreign.qidx")) << "something else entirely, long enough to be read\n";
  const struct {
    std::vector<std::string> arguments;
    std::string fragment;
  } cases[] = {
      {{"index", "info", folder_.file("foreign.qidx")}, "not a qtrell index"},
      {{"index", "info", folder_.file("missing.qidx")}, "no such index"},
      {{"search", folder_.file("foreign.qidx"), QTRELL_SAMPLE_ELF}, "not a qtrell index"},
      {{"index", "add", index_path(), folder_.file("no-such-folder")}, "no such file or folder"},
      {{"index", "merge", index_path(), folder_.file("foreign.qidx")}, "not a qtrell index"},
  };
  for (const auto& c : cases) {
    // A failure is told apart by the first two arguments, such as "index merge"; for search the
    // second is the index path.
    SCOPED_TRACE(c.arguments.front() + " " + c.arguments[1]);
    test::expect_usage_error(run_qtrell(c.arguments), c.fragment);
  }
}

}  // namespace
