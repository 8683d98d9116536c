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

search_match match(match_kind kind, double similarity, std::string name, bool own = true) {
  search_match m{.kind = kind, .similarity = similarity, .function = {}};
  m.function.name = std::move(name);
  m.function.own_name = own;
  return m;
}

struct naming_case {
  const char* name;
  std::vector<search_match> matches;  // best first
  std::optional<std::string> recovered;
};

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
                    "deflate"}),
    test::case_name{});

}  // namespace
