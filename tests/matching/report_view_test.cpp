// The report's view: which entries --only keeps and the order --sort gives
// them, while the summary still counts all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "matching/match_functions.h"
#include "matching/report_view.h"
#include "tests/matching/made_tables.h"

namespace {

using kernel::matching::report_filter;
using kernel::matching::report_sort;
using test::made_function;

made_function fn(std::string name, std::uint32_t crc, std::string digest, std::vector<std::uint64_t> blocks) {
  return {.name = std::move(name), .code_crc = crc, .text_digest = std::move(digest), .blocks = std::move(blocks)};
}

// Old: same (identical), edited (a quarter alike), grown (half alike),
// gone; new: the three, and added.
struct report_fixture {
  kernel::matching::fingerprint_table old_table = test::made_table(
      {fn("same", 1, "d1", {1, 2}), fn("edited", 2, "d2", {3, 4, 5}), fn("grown", 3, "d3", {6, 7}),
       fn("gone", 4, "d4", {8})});
  kernel::matching::fingerprint_table new_table = test::made_table(
      {fn("same", 1, "d1", {1, 2}), fn("edited", 5, "e2", {3, 9, 10, 11}), fn("grown", 6, "e3", {6, 7, 12, 13}),
       fn("added", 7, "d7", {14})});

  report_fixture() {
    for (auto* table : {&old_table, &new_table}) {
      for (std::size_t i = 0; i < table->functions.size(); ++i) {
        table->functions[i].instructions = static_cast<std::int32_t>(10 * (i + 1));
      }
    }
    new_table.functions[2].instructions = 100;  // grown
  }
};

std::vector<std::string> names(const kernel::matching::match_state& state,
                               const std::vector<kernel::matching::diff_entry>& entries) {
  std::vector<std::string> shown;
  for (const auto& e : entries) {
    shown.push_back(e.old_index != kernel::matching::UNPAIRED ? state.old_table().functions[e.old_index].name
                                                              : state.new_table().functions[e.new_index].name);
  }
  return shown;
}

struct view_case {
  const char* name;
  kernel::matching::report_view view;
  std::vector<std::string> shown;
};

class ReportView : public testing::TestWithParam<view_case> {};

TEST_P(ReportView, ShowsTheseEntriesInThisOrder) {
  const report_fixture tables;
  const auto state = kernel::matching::match_functions(tables.old_table, tables.new_table, {});
  const auto entries = kernel::matching::diff_entries(state);
  EXPECT_EQ(names(state, kernel::matching::shown_entries(state, entries, GetParam().view)), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Views, ReportView,
    testing::Values(
        view_case{"all_by_address", {}, {"same", "edited", "grown", "gone", "added"}},
        view_case{"least_similar_first", {.sort = report_sort::similarity}, {"edited", "grown", "same", "gone", "added"}},
        view_case{"largest_first", {.sort = report_sort::size}, {"grown", "gone", "added", "edited", "same"}},
        view_case{"changed_only", {.only = report_filter::changed}, {"edited", "grown"}},
        view_case{"lone_only", {.only = report_filter::lone}, {"gone", "added"}},
        view_case{"identical_only", {.only = report_filter::identical}, {"same"}},
        view_case{"changed_least_similar_first",
                  {.sort = report_sort::similarity, .only = report_filter::changed},
                  {"edited", "grown"}}),
    [](const testing::TestParamInfo<view_case>& param) { return std::string(param.param.name); });

TEST(ReportView, WordsOfTheOptions) {
  EXPECT_EQ(kernel::matching::sort_named("similarity"), report_sort::similarity);
  EXPECT_EQ(kernel::matching::filter_named("lone"), report_filter::lone);
  EXPECT_FALSE(kernel::matching::sort_named("name"));
  EXPECT_FALSE(kernel::matching::filter_named("all"));
}

}  // namespace
