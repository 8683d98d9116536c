/*
 * Compares the search with a naive walk over short chains held as plain data. One search object
 * answers all the queries of a case, so whatever it keeps from one query can serve the next. The
 * step callback counts its calls by address, and those counts are judged only after the last
 * query.
 */
#include "graph/chain_search.h"
#include "tests/support/case_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

namespace {

// A chain 1 -> 2 -> ... -> length, then NO_ADDR; `accepted` are the stops.
struct chain {
  addr_t length;
  std::vector<addr_t> accepted;

  // With length 50, step(49) gives 50 and step(50) gives NO_ADDR, which ends the loop in
  // literal_find.
  [[nodiscard]] addr_t step(addr_t a) const { return a < length ? a + 1 : NO_ADDR; }
  [[nodiscard]] bool accepts(addr_t a) const {
    return std::find(accepted.begin(), accepted.end(), a) != accepted.end();
  }
  [[nodiscard]] addr_t literal_find(addr_t a) const {
    for (; a != NO_ADDR; a = step(a)) {
      if (accepts(a)) return a;
    }
    return NO_ADDR;
  }
};

struct chain_case {
  const char* name;
  chain links;
};

void PrintTo(const chain_case& c, std::ostream* out) { *out << c.name; }

class chain_search_answers : public testing::TestWithParam<chain_case> {};

// Asked from every address in a random order, each answer equals the plain
// walk's, and no link is stepped over twice.
TEST_P(chain_search_answers, as_the_plain_walk_and_steps_each_link_once) {
  const chain& links = GetParam().links;
  std::vector<addr_t> starts;
  for (addr_t a = 1; a <= links.length; ++a) starts.push_back(a);
  // NO_ADDR is a start too: the plain walk skips its loop and returns NO_ADDR.
  starts.push_back(NO_ADDR);
  std::shuffle(starts.begin(), starts.end(), std::mt19937(7));

  chain_search search;
  std::map<addr_t, int> steps_from;
  for (const addr_t start : starts) {
    const addr_t found = search.find(
        start,
        [&](addr_t a) {
          ++steps_from[a];
          return links.step(a);
        },
        [&](addr_t a) { return links.accepts(a); });
    EXPECT_EQ(found, links.literal_find(start)) << "from " << start;
  }
  // The map holds only addresses that were stepped from, so a link the search had no need to pass
  // is not counted as a failure.
  for (const auto& [from, count] : steps_from) EXPECT_EQ(count, 1) << "stepped from " << from;
}

const chain_case CASES[] = {
    {"no_stop", {50, {}}},
    {"stop_at_the_end", {50, {50}}},
    {"stop_at_the_start", {50, {1}}},
    {"stops_spread", {60, {3, 4, 17, 40, 59}}},
    {"every_link_a_stop", {20, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
                                19, 20}}},
};

INSTANTIATE_TEST_SUITE_P(chains, chain_search_answers, testing::ValuesIn(CASES),
                         test::case_name{});

}  // namespace
