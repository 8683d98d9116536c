// Ranking by neighbours: a tie among functions of one text goes to the one
// whose neighbours matched the query's neighbours, and a query that found
// nothing takes the function between its neighbours' matches, or the one
// callee its caller's match has left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index/index_file.h"
#include "index/neighbour_ranking.h"
#include "tests/support/temp_path.h"

namespace {

using indexing::match_kind;

// A function of this text, whose target-blind text is the same text.
indexing::indexed_function function_of(addr_t start, const std::string& name, unsigned char text,
                                       std::vector<addr_t> callees = {}) {
  indexing::indexed_function f;
  f.start = start;
  f.end = start + 0x10;
  f.name = name;
  f.own_name = true;
  f.code_crc = text;
  f.text_digest = std::string(30, '0') + "0123456789abcdef"[text >> 4] + "0123456789abcdef"[text & 15];
  f.blind_digest.fill(text);
  f.blocks = 1;
  f.callees = std::move(callees);
  return f;
}

struct ranked {
  std::vector<std::vector<indexing::search_match>> matches;
};

// Searches every query in the index and ranks the matches.
ranked searched(const indexing::index_file& index, const std::vector<indexing::indexed_function>& queries) {
  ranked r;
  const std::vector<const indexing::index_file*> indexes{&index};
  for (const auto& q : queries) r.matches.push_back(indexing::matches_of(q, indexes, {.top = 20, .min_similarity = 0}));
  indexing::rank_by_neighbours(queries, r.matches, indexes);
  return r;
}

class NeighbourRanking : public testing::Test {
 protected:
  void SetUp() override {
    index_.emplace(folder_.file("a.qidx"), indexing::open_mode::write);
    indexing::indexed_file file{.path = "/lib/one", .size = 1, .format = "elf", .machine = "x86-64"};
    file.sha256.fill(1);
    // "ret" twice under two names; a run whose middle changed; a caller
    // of three functions, of which the query's changed.
    index_->add(file, std::vector{function_of(0x1000, "open", 1), function_of(0x1100, "noop_a", 9),
                                  function_of(0x1200, "close", 2), function_of(0x2000, "noop_b", 9),
                                  function_of(0x3000, "first", 3), function_of(0x3100, "middle", 4),
                                  function_of(0x3200, "last", 5),
                                  function_of(0x4000, "caller", 6, {0x5000, 0x5100, 0x5200}),
                                  function_of(0x5000, "read", 7), function_of(0x5100, "parse", 8),
                                  function_of(0x5200, "write", 10)});
  }

  test::scoped_directory folder_;
  std::optional<indexing::index_file> index_;
};

TEST_F(NeighbourRanking, ATieGoesToTheMatchBetweenTheNeighboursMatches) {
  const auto r = searched(*index_, {function_of(0x100, "sub_100", 1), function_of(0x110, "sub_110", 9),
                                    function_of(0x120, "sub_120", 2)});
  ASSERT_EQ(r.matches[1].size(), 2U);
  EXPECT_EQ(r.matches[1][0].function.name, "noop_a");
  EXPECT_EQ(r.matches[1][0].neighbours, 2);
  EXPECT_EQ(r.matches[1][1].function.name, "noop_b");
  EXPECT_EQ(r.matches[1][1].neighbours, 0);
}

TEST_F(NeighbourRanking, ARunOfUnmatchedTakesTheFunctionsBetween) {
  const auto r = searched(*index_, {function_of(0x100, "sub_100", 3), function_of(0x110, "sub_110", 40),
                                    function_of(0x120, "sub_120", 5)});
  ASSERT_FALSE(r.matches[1].empty());
  EXPECT_EQ(r.matches[1][0].kind, match_kind::neighbours);
  EXPECT_EQ(r.matches[1][0].function.name, "middle");
  // A run as long, between matches further apart, takes nothing.
  const auto r2 = searched(*index_, {function_of(0x100, "sub_100", 1), function_of(0x110, "sub_110", 40),
                                     function_of(0x120, "sub_120", 5)});
  EXPECT_TRUE(r2.matches[1].empty());
}

TEST_F(NeighbourRanking, TheCalleeLeftByACallersMatchIsTheOne) {
  // The caller and two of its callees match; the third changed. The
  // functions around each lie elsewhere, so that only the calls place it.
  std::vector queries{function_of(0x100, "sub_100", 6, {0x200, 0x400, 0x600}), function_of(0x200, "sub_200", 7),
                      function_of(0x300, "sub_300", 1), function_of(0x400, "sub_400", 41),
                      function_of(0x500, "sub_500", 5), function_of(0x600, "sub_600", 10)};
  const auto r = searched(*index_, queries);
  ASSERT_FALSE(r.matches[3].empty());
  EXPECT_EQ(r.matches[3][0].kind, match_kind::neighbours);
  EXPECT_EQ(r.matches[3][0].function.name, "parse");
  // Two callees changed: which is which is not told.
  queries[1].blind_digest.fill(42);
  const auto two_left = searched(*index_, queries);
  EXPECT_TRUE(two_left.matches[1].empty());
  EXPECT_TRUE(two_left.matches[3].empty());
}

TEST_F(NeighbourRanking, FindsAFunctionBesideAnotherByItsStart) {
  const auto found = index_->with_blind_text(function_of(0, "", 1).blind_digest, "", 0).functions;
  ASSERT_EQ(found.size(), 1U);
  for (const addr_t start : {0x1000U, 0x1100U, 0x3100U, 0x5200U}) {
    const auto beside = index_->function_beside(found.front().id, start);
    ASSERT_TRUE(beside) << std::hex << start;
    EXPECT_EQ(beside->start, start);
  }
  EXPECT_FALSE(index_->function_beside(found.front().id, 0x1050));
  EXPECT_FALSE(index_->function_beside(found.front().id, 0x9000));
}

}  // namespace
