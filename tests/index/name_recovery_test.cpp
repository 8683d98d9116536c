// Which matches name a made-up function: a sure one, with no rival of
// another name as good.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "index/name_recovery.h"
#include "tests/support/case_name.h"

namespace {

using indexing::match_kind;
using indexing::search_match;

// Checks when a ranked list of matches gives a function a name and when it gives none. The helpers
// build matches from a kind, a similarity, a name and a count of neighbours and leave the rest of
// the function at its defaults. Each row of the table passes such a list, best first, to
// recovered_name and compares the result, where no value means that the function stays unnamed.
search_match match(match_kind kind, double similarity, std::string name, bool own = true, int neighbours = 0) {
  search_match m{.kind = kind, .similarity = similarity, .function = {}, .index = 0, .neighbours = neighbours};
  m.function.name = std::move(name);
  m.function.own_name = own;
  return m;
}

// For rows where the neighbours decide; the name is the function's own.
search_match placed(match_kind kind, double similarity, std::string name, int neighbours) {
  return match(kind, similarity, std::move(name), true, neighbours);
}

// A match placed by its neighbours, whose sketch (or none) was compared.
search_match between(double similarity, bool sketched) {
  search_match m = placed(match_kind::neighbours, similarity, "between", 2);
  // An empty sketch will do, since the similarity is given and not computed from it. Its presence
  // tells a compared similarity of 0 from one that could not be compared.
  if (sketched) m.function.similarity = indexing::sketch{};
  return m;
}

struct naming_case {
  const char* name;
  std::vector<search_match> matches;  // best first
  std::optional<std::string> recovered;
};

// gtest finds this by the argument's type and shows the case name in its messages.
void PrintTo(const naming_case& c, std::ostream* out) { *out << c.name; }

class NameRecovery : public testing::TestWithParam<naming_case> {};

TEST_P(NameRecovery, TakesOnlyASureUnrivalledName) {
  EXPECT_EQ(indexing::recovered_name(GetParam().matches), GetParam().recovered);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NameRecovery,
    testing::Values(
        naming_case{"none", {}, std::nullopt},
        naming_case{"exact", {match(match_kind::exact, 1, "inflate")}, "inflate"},
        naming_case{"exact_twice_one_name",
                    {match(match_kind::exact, 1, "inflate"), match(match_kind::text, 1, "inflate")},
                    "inflate"},
        naming_case{"same_code_two_names",
                    {match(match_kind::exact, 1, "copy_a"), match(match_kind::exact, 1, "copy_b")},
                    std::nullopt},
        naming_case{"made_up_names_name_nothing", {match(match_kind::exact, 1, "sub_1000", false)}, std::nullopt},
        naming_case{"made_up_best_then_own",
                    {match(match_kind::exact, 1, "sub_1000", false), match(match_kind::exact, 1, "inflate")},
                    "inflate"},
        naming_case{"similar_enough", {match(match_kind::similar, 0.9, "deflate")}, "deflate"},
        naming_case{"similar_too_little", {match(match_kind::similar, 0.45, "deflate")}, std::nullopt},
        naming_case{"similar_rival_close",
                    {match(match_kind::similar, 0.9, "deflate"), match(match_kind::similar, 0.8, "deflate_fast")},
                    std::nullopt},
        naming_case{"similar_rival_far",
                    {match(match_kind::similar, 0.95, "deflate"), match(match_kind::similar, 0.7, "deflate_fast")},
                    "deflate"},
        naming_case{"exact_beats_a_rival_of_the_same_text",
                    {match(match_kind::exact, 1, "compress_ctx"), match(match_kind::text, 1, "compress_other")},
                    "compress_ctx"},
        naming_case{"same_text_twice",
                    {match(match_kind::text, 1, "a"), match(match_kind::text, 1, "b")},
                    std::nullopt},
        naming_case{"text_beats_similar_rival",
                    {match(match_kind::text, 1, "deflate"), match(match_kind::similar, 0.95, "deflate_fast")},
                    "deflate"},
        naming_case{"tie_told_by_two_neighbours",
                    {placed(match_kind::exact, 1, "noop_a", 2), placed(match_kind::exact, 1, "noop_b", 1)},
                    "noop_a"},
        naming_case{"tie_not_told_by_one_neighbour",
                    {placed(match_kind::exact, 1, "noop_a", 1), placed(match_kind::exact, 1, "noop_b", 0)},
                    std::nullopt},
        naming_case{"similar_placed_by_a_neighbour", {placed(match_kind::similar, 0.25, "parse", 1)}, "parse"},
        naming_case{"similar_too_little_even_placed", {placed(match_kind::similar, 0.15, "parse", 1)}, std::nullopt},
        naming_case{"between_unsketched", {between(0, false)}, "between"},
        naming_case{"between_sharing_a_minimum", {between(1.0 / 24, true)}, "between"},
        naming_case{"between_sharing_none", {between(0, true)}, std::nullopt}),
    test::case_name{});

}  // namespace
