// What a pair is reported as: identical only when its instructions are,
// every number included; a pair whose text digest is equal but whose
// numbers differ is a change of numbers; two stubs of one import are a
// stub pair, whatever their slots and relocation indexes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "matching/diff_report.h"
#include "matching/match_functions.h"
#include "tests/matching/made_tables.h"

namespace {

using kernel::matching::change_kind;
using kernel::matching::entry_kind;
using test::made_function;

made_function fn(std::string name, std::uint32_t crc, std::string digest, std::uint64_t exact,
                 std::string import = {}) {
  return {.name = std::move(name), .code_crc = crc, .text_digest = std::move(digest), .exact_text = exact,
          .import = std::move(import)};
}

TEST(DiffEntries, KindAndChangeOfEachPair) {
  const struct {
    const char* name;
    made_function old_function, new_function;
    entry_kind kind;
    change_kind change;
  } cases[] = {
      {"same_instructions", fn("f", 1, "d", 10), fn("f", 2, "d", 10), entry_kind::identical, change_kind::none},
      {"an_offset_moved", fn("f", 1, "d", 10), fn("f", 2, "d", 11), entry_kind::changed, change_kind::numbers},
      {"other_instructions", fn("f", 1, "d", 10), fn("f", 2, "e", 11), entry_kind::changed,
       change_kind::instructions},
      // A called name differs: the digest keeps it, the exact text masks
      // only made-up names.
      {"another_digest_alone", fn("f", 1, "d", 10), fn("f", 2, "e", 10), entry_kind::changed,
       change_kind::instructions},
      {"a_stub_whose_index_moved", fn("puts", 1, "d", 10, "puts"), fn("puts", 2, "e", 11, "puts"), entry_kind::stub,
       change_kind::none},
      {"a_stub_alike", fn("puts", 1, "d", 10, "puts"), fn("puts", 1, "d", 10, "puts"), entry_kind::stub,
       change_kind::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto old_table = test::made_table({c.old_function});
    const auto new_table = test::made_table({c.new_function});
    const auto state = kernel::matching::match_functions(old_table, new_table, {});
    const auto entries = kernel::matching::diff_entries(state);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, c.kind);
    EXPECT_EQ(entries[0].change, c.change);
  }
}

// Stubs pair by their import before any other round, even where their
// names are made up; an import two stubs of one side lead to pairs none
// of them then.
TEST(DiffEntries, StubsPairByTheirImport) {
  made_function made_up = fn("sub_1000", 1, "d1", 10, "free");
  made_up.own_name = false;
  const auto old_table = test::made_table({fn("puts", 1, "d1", 10, "puts"), made_up, fn("exit", 3, "d3", 30, "exit"),
                                           fn("exit", 4, "d4", 40, "exit")});
  made_up.name = "sub_1040";
  const auto new_table = test::made_table({made_up, fn("puts", 5, "d5", 50, "puts"), fn("exit", 6, "d6", 60, "exit")});
  const auto state = kernel::matching::match_functions(old_table, new_table, {.ignore_names = true});
  EXPECT_EQ(test::pair_names(state), (std::vector<std::string>{"puts -> puts @0", "sub_1000 -> sub_1040 @0"}));
}

}  // namespace
