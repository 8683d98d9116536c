// Names carried from a named build to a stripped one: which pairs give
// their old name (the rule on tables written by hand), and `diff
// --names-to` end to end on the stripped edited sample against the named
// sample, its graphs then reading with the names, and its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "matching/carried_names.h"
#include "tests/cli/run_qtrell.h"
#include "tests/matching/made_tables.h"

namespace {

using kernel::matching::match_round;
using test::made_function;
using test::run_qtrell;

// Blocks {1..4} against {1..4} less `dropped` of them and as many new ones:
// a Jaccard index of (4 - dropped) / (4 + dropped).
std::vector<std::uint64_t> blocks_sharing(int dropped) {
  std::vector<std::uint64_t> blocks;
  for (int b = 1 + dropped; b <= 4; ++b) blocks.push_back(static_cast<std::uint64_t>(b));
  for (int b = 0; b < dropped; ++b) blocks.push_back(static_cast<std::uint64_t>(100 + b));
  return blocks;
}

made_function named(std::string name, std::vector<std::uint64_t> blocks = {1, 2, 3, 4}) {
  return {.name = std::move(name), .code_crc = 0, .text_digest = {}, .blocks = std::move(blocks)};
}

made_function made_up(std::string name, std::vector<std::uint64_t> blocks = {1, 2, 3, 4}) {
  return {.name = std::move(name), .code_crc = 0, .text_digest = {}, .blocks = std::move(blocks), .own_name = false};
}

TEST(CarriedNames, OnlySurePairsGiveTheirOwnNameToAMadeUpOne) {
  const struct {
    const char* name;
    made_function old_function;
    made_function new_function;
    match_round round;
    std::map<std::string, std::string> given;
  } cases[] = {
      {"exact pair", named("parse"), made_up("sub_1000"), match_round::exact, {{"sub_1000", "parse"}}},
      {"runs pair", named("parse"), made_up("sub_1000"), match_round::runs, {{"sub_1000", "parse"}}},
      // Twins in address order are too often other functions.
      {"twins pair", named("parse"), made_up("sub_1000"), match_round::twins, {}},
      // 2 of 6 blocks shared: 0.33, enough for a neighbour, not for a pair
      // by blocks alone; 1 of 7: 0.14, enough for neither.
      {"alike neighbours", named("parse"), made_up("sub_1000", blocks_sharing(2)), match_round::neighbours,
       {{"sub_1000", "parse"}}},
      {"unlike neighbours", named("parse"), made_up("sub_1000", blocks_sharing(3)), match_round::neighbours, {}},
      {"unlike by blocks", named("parse"), made_up("sub_1000", blocks_sharing(2)), match_round::similarity, {}},
      {"alike by blocks", named("parse"), made_up("sub_1000", blocks_sharing(1)), match_round::similarity,
       {{"sub_1000", "parse"}}},
      {"new name its own", named("parse"), named("read_all"), match_round::exact, {}},
      {"old name made up", made_up("sub_1000"), made_up("sub_1000"), match_round::exact, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto old_table = test::made_table({c.old_function});
    const auto new_table = test::made_table({c.new_function});
    kernel::matching::match_state state(old_table, new_table);
    ASSERT_TRUE(state.pair(0, 0, c.round));
    const kernel::name_changes changes = kernel::matching::carried_names(state);
    const std::map<std::string, std::string> sorted(changes.begin(), changes.end());
    EXPECT_EQ(sorted, c.given);
  }
}

TEST(CarriedNames, ANameTheNewBuildHoldsIsNotGivenTwice) {
  // Two old functions named alike (static functions of two files) and a
  // new build that already has one function of that name.
  const auto old_table = test::made_table({named("init"), named("init"), named("close")});
  const auto new_table = test::made_table({made_up("sub_1000"), made_up("sub_1010"), named("close")});
  kernel::matching::match_state state(old_table, new_table);
  ASSERT_TRUE(state.pair(0, 0, match_round::exact));
  ASSERT_TRUE(state.pair(1, 1, match_round::exact));
  ASSERT_TRUE(state.pair(2, 2, match_round::exact));
  const kernel::name_changes changes = kernel::matching::carried_names(state);
  EXPECT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes.count("sub_1000") + changes.count("sub_1010"), 1u);
}

const std::string files = QTRELL_MATCHING_TEST_FILES;
const std::string named_old = QTRELL_SAMPLE_ELF;
const std::string stripped_new = files + "/edited_stripped.elf";

// `functions` lines: start -> name.
std::map<std::string, std::string> names_by_start(const std::string& path) {
  const test::command_result listed = run_qtrell({"functions", path});
  EXPECT_EQ(listed.status, 0) << listed.err;
  std::map<std::string, std::string> names;
  std::istringstream lines(listed.out);
  std::string start;
  std::string end;
  std::string name;
  while (lines >> start >> end >> name) names[start] = name;
  return names;
}

TEST(DiffNamesTo, AStrippedBuildTakesTheNamedBuildsNames) {
  const test::scoped_directory dir;
  const std::string written = dir.file("named.json");
  const test::command_result result = run_qtrell({"diff", named_old, stripped_new, "--names-to", written});
  ASSERT_EQ(result.status, 0) << result.err;

  // Every name given is the one the edited build's own symbols give; those
  // unchanged, and sum_to (edited), are among them; count_vowels, only in
  // the new build, stays unnamed.
  const auto truth = names_by_start(files + "/edited.elf");
  const auto before = names_by_start(stripped_new);
  const auto after = names_by_start(written);
  ASSERT_EQ(after.size(), before.size());
  std::size_t given = 0;
  for (const auto& [start, name] : after) {
    if (name == before.at(start)) continue;
    ++given;
    EXPECT_EQ(name, truth.at(start)) << start;
  }
  EXPECT_EQ(result.out, std::to_string(given) + " functions named from OLD\n");
  for (const char* name : {"sum_to", "classify", "weekday_hours", "find_char"}) {
    EXPECT_TRUE(std::ranges::any_of(after, [&](const auto& f) { return f.second == name; })) << name;
  }
  const auto vowels = std::ranges::find_if(truth, [](const auto& f) { return f.second == "count_vowels"; });
  ASSERT_NE(vowels, truth.end());
  EXPECT_TRUE(after.at(vowels->first).starts_with("sub_")) << after.at(vowels->first);

  // The calls in the written file's graphs name their callees anew.
  const std::string gdl = dir.file("main.gdl");
  ASSERT_EQ(run_qtrell({"graph", written, "--function", "main", "--output", gdl}).status, 0);
  std::ostringstream text;
  text << std::ifstream(gdl).rdbuf();
  EXPECT_NE(text.str().find("sum_to"), std::string::npos);
  EXPECT_EQ(text.str().find("sub_1159"), std::string::npos);
}

TEST(DiffNamesTo, RefusalsWriteNothing) {
  const test::scoped_directory dir;
  const std::string written = dir.file("named.json");
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::string fragment;
  } cases[] = {
      {"old not loaded", {"diff", dir.file("absent.elf"), stripped_new, "--names-to", written}, "absent.elf"},
      {"folder missing", {"diff", named_old, stripped_new, "--names-to", dir.file("no/named.json")}, "no/named.json"},
      {"with json", {"diff", named_old, stripped_new, "--json", "--names-to", written}, "--json"},
      {"with view",
       {"diff", named_old, stripped_new, "--function", "main", "--view", dir.file("view"), "--names-to", written},
       "--view"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::expect_usage_error(run_qtrell(c.arguments), c.fragment);
    EXPECT_FALSE(std::filesystem::exists(written));
  }
}

}  // namespace
