// Passes over every region of a real binary let each region go after it:
// the function ends they settle and the items lookups find are those of a
// database whose regions all stay decoded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loader/function_ends.h"
#include "tests/loader/code_fixture.h"
#include "tests/loader/sample_files.h"
#include "tests/support/test_host.h"

namespace {

const std::vector<std::string> samples =
    test::built({test::sample_pe, test::sample_elf, test::stripped_pe, test::stripped_elf});

// Every item, found by stepping from address 0.
std::vector<kernel::item_record> stepped_items(kernel::database& db) {
  std::vector<kernel::item_record> items;
  for (const kernel::item* x = db.item_after(0); x != nullptr; x = db.item_after(x->ea)) items.push_back(db.record_of(*x));
  return items;
}

std::size_t decoded_regions(const kernel::database& db) {
  std::size_t decoded = 0;
  for (const kernel::region& r : db.regions) decoded += r.decoded ? 1 : 0;
  return decoded;
}

TEST(RegionPass, SettledEndsAreThoseOfTheFullyDecodedDatabase) {
  std::size_t moved = 0;  // ends the settling changed, over every sample
  for (const std::string& sample : samples) {
    SCOPED_TRACE(sample);
    // Every region decoded and kept; each end from the last head before it.
    kernel::database kept = test::load_or_fail(sample);
    kept.decode_all();
    std::vector<kernel::function> expected = kept.functions;
    for (kernel::function& f : expected) {
      const kernel::item* last = kept.item_before(f.end);
      if (last != nullptr && last->ea >= f.start && last->end() < f.end) {
        f.end = last->end();
        ++moved;
      }
    }

    // Each function's own region walked without its items kept, and the
    // pass over every item where a database cannot do that.
    for (const bool own_regions : {true, false}) {
      SCOPED_TRACE(own_regions);
      kernel::database passed = test::load_or_fail(sample);
      if (!own_regions) passed.last_item_end_of = nullptr;
      kernel::binary::settle_function_ends(passed);
      EXPECT_EQ(passed.functions, expected);
      EXPECT_EQ(decoded_regions(passed), 0u);
    }
  }
  EXPECT_GT(moved, 0u);  // the samples have functions that end in padding
}

// A sized function's end moves back only over padding that ends it; the
// instruction that ends it, whatever its length or its last byte, decides.
TEST(RegionPass, AFunctionEndsBeforeThePaddingThatEndsItsSize) {
  struct end_case {
    const char* name;
    const char* code;
    addr_t end;  // from the function's start, once settled
  };
  for (const end_case& c : {
           end_case{"a return last", "55 89 e5 5d c3", 5},
           end_case{"breakpoints after the return", "55 5d c3 cc cc cc", 3},
           end_case{"a long nop after the return", "c3 0f 1f 84 00 00 00 00 00", 1},
           end_case{"an idle lea after the return", "c3 8d 76 00", 1},
           end_case{"a move whose last byte is a nop's", "31 c0 c3 b8 90 90 90 90", 8},
           end_case{"a jump whose last bytes are an idle lea's", "c3 e9 00 8d 76 00", 6},
       }) {
    SCOPED_TRACE(c.name);
    const std::string code = test::hex_bytes(c.code);
    kernel::database db = test::load_image(test::code_image(code));
    ASSERT_EQ(db.functions.size(), 1u);
    ASSERT_EQ(db.functions[0].end, test::code_start + code.size());
    kernel::binary::settle_function_ends(db);
    EXPECT_EQ(db.functions[0].end, test::code_start + c.end);
    EXPECT_EQ(decoded_regions(db), 0u);
  }
}

TEST(RegionPass, LookupsFindTheSameItemsAfterAPass) {
  for (const std::string& sample : samples) {
    SCOPED_TRACE(sample);
    kernel::database untouched = test::load_or_fail(sample);
    const std::vector<kernel::item_record> expected = stepped_items(untouched);
    ASSERT_GT(expected.size(), 100u);

    kernel::database db = test::load_or_fail(sample);
    ASSERT_GT(db.regions.size(), 1u);
    std::vector<kernel::item_record> visited;
    db.visit_regions([&](const kernel::region& r) {
      for (kernel::item_record& x : test::records_in(db, r)) visited.push_back(std::move(x));
      return true;
    });
    EXPECT_EQ(visited, expected);
    EXPECT_EQ(decoded_regions(db), 0u);
    EXPECT_EQ(stepped_items(db), expected);  // each region decoded anew
  }
}

}  // namespace
