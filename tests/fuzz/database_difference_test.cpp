// The comparison behind the fuzz targets' round trips: it finds each way two
// databases can differ for the host, and no difference the host cannot see.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/database_difference.h"
#include "tests/support/test_host.h"

namespace {

// Builds a small database of three items and two functions, alters one thing in a second copy and
// checks the line that fuzz::database_difference returns, or that it returns none. One test walks
// a table of such changes. The other compares databases whose regions are decoded on demand with
// ones built from the items at once. The databases are made afresh for each comparison, so no
// change carries over to the next.
std::vector<kernel::item_record> sample_items() {
  kernel::item_record push = test::code(0x100, 2, "push", NO_ADDR, false, {"ebp"});
  // Two bytes to match the item's size of 2. The expected texts show them as "U\x89", since 0x55
  // is a printable U and 0x89 is not printable.
  push.bytes = "\x55\x89";
  return {push, test::code(0x102, 5, "call", 0x200, true, {"g"}), test::data(0x200, 4)};
}

kernel::database sample_database() {
  kernel::database db = kernel::database::from_items(
      sample_items(), {test::function(0x100, 0x107, "f"), test::function(0x200, 0x204, "g")});
  // Set so that the "no cursor" case has something to take away.
  db.cursor = 0x100;
  return db;
}

// The same database with its items in two regions, each decoded when first
// looked at, as a binary's are.
kernel::database lazily_decoded() {
  kernel::database db = sample_database();
  // These replace the regions from_items made. They start empty and undecoded, so their items can
  // only come from decode_region below.
  db.regions = {kernel::region{.start = 0x100, .end = 0x107, .decoded = false, .items = {}, .details = {}, .piece_starts = {}},
                kernel::region{.start = 0x200, .end = 0x204, .decoded = false, .items = {}, .details = {}, .piece_starts = {}}};
  // Makes the sample items anew on each call, so moving them out is harmless. The end is
  // exclusive: 0x100 and 0x102 land in the first region, 0x200 in the second.
  db.decode_region = [](kernel::region& r) {
    for (kernel::item_record& x : sample_items()) {
      if (x.ea >= r.start && x.ea < r.end) r.add(std::move(x));
    }
  };
  return db;
}

// The database again with the item at ea changed.
void change_item(kernel::database& db, addr_t ea, const std::function<void(kernel::item_record&)>& change) {
  std::vector<kernel::item_record> records;
  // Reads the first region only, which holds all three items in a database from sample_database.
  // One split up as in lazily_decoded would lose the items of its second region here.
  for (const kernel::item& x : db.regions.front().items) {
    records.push_back(db.record_of(x));
    // The change is made to the stored record, after the push_back, so that it reaches the rebuilt
    // database.
    if (x.ea == ea) change(records.back());
  }
  // from_items is not given the cursor, so it is saved and put back; otherwise the cursor would
  // differ as well as the item.
  const std::optional<addr_t> cursor = db.cursor;
  db = kernel::database::from_items(std::move(records), db.functions, db.processor);
  db.cursor = cursor;
}

struct difference_case {
  const char* what;
  std::function<void(kernel::database&)> change;  // made to the second database
  // nullopt where the two databases must count as equal.
  std::optional<std::string> expected;
};

TEST(DatabaseDifference, SaysTheFirstDifferenceInOneLine) {
  const std::vector<difference_case> cases = {
      {"nothing changed", [](kernel::database&) {}, std::nullopt},
      {"processor", [](kernel::database& db) { db.processor = "pc"; },
       R"(processor: "metapc" in the first, "pc" in the second)"},
      {"no cursor", [](kernel::database& db) { db.cursor.reset(); },
       "cursor: 0x100 in the first, none in the second"},
      {"function end", [](kernel::database& db) { db.functions[0].end = 0x106; },
       R"(function at 0x100: "end": 0x107 in the first, 0x106 in the second)"},
      {"function name with a line feed", [](kernel::database& db) { db.functions[1].name = "g\n"; },
       R"(function at 0x200: "name": "g" in the first, "g\x0a" in the second)"},
      {"a function less", [](kernel::database& db) { db.functions.pop_back(); },
       "function at 0x200 is only in the first"},
      {"item size", [](kernel::database& db) { change_item(db, 0x102, [](kernel::item_record& x) { x.size = 4; }); },
       R"(item at 0x102: "size": 5 in the first, 4 in the second)"},
      {"item flags", [](kernel::database& db) { change_item(db, 0x200, [](kernel::item_record& x) { x.flags = kernel::FLAGS_UNEXPLORED; }); },
       R"(item at 0x200: "flags": 0x400 in the first, 0x0 in the second)"},
      {"item bytes", [](kernel::database& db) { change_item(db, 0x100, [](kernel::item_record& x) { x.bytes = "\x55\x8b"; }); },
       R"(item at 0x100: "bytes": "U\x89" in the first, "U\x8b" in the second)"},
      {"item mnemonic", [](kernel::database& db) { change_item(db, 0x102, [](kernel::item_record& x) { x.mnemonic = "jmp"; }); },
       R"(item at 0x102: "mnemonic": "call" in the first, "jmp" in the second)"},
      {"item operands", [](kernel::database& db) { change_item(db, 0x100, [](kernel::item_record& x) { x.operands.push_back("esp"); }); },
       R"(item at 0x100: "operands": ["ebp"] in the first, ["ebp", "esp"] in the second)"},
      {"item line", [](kernel::database& db) { change_item(db, 0x100, [](kernel::item_record& x) { x.line = "push\tebp"; }); },
       R"(item at 0x100: "line": "push ebp" in the first, "push\x09ebp" in the second)"},
      {"item target", [](kernel::database& db) { change_item(db, 0x102, [](kernel::item_record& x) { x.target = NO_ADDR; }); },
       R"(item at 0x102: "target": 0x200 in the first, none in the second)"},
      {"item call", [](kernel::database& db) { change_item(db, 0x102, [](kernel::item_record& x) { x.call = false; }); },
       R"(item at 0x102: "call": true in the first, false in the second)"},
      {"an item less", [](kernel::database& db) { db.regions.front().items.pop_back(); },
       "item at 0x200 is only in the first"},
      {"an item at address 0 more",
       [](kernel::database& db) {
         std::vector<kernel::item_record> items = sample_items();
         // Although appended last, the item at address 0 comes first in the rebuilt database.
         // Items are compared by position, so the first pair already differs, 0x100 against 0x0,
         // and that is reported rather than one item too many.
         items.push_back(test::data(0, 1));
         db = kernel::database::from_items(std::move(items), db.functions);
         db.cursor = 0x100;
       },
       R"(item at 0x100: "ea": 0x100 in the first, 0x0 in the second)"},
      // The host reads an item's bytes past its own as 0: no difference.
      {"zero bytes left out", [](kernel::database& db) { change_item(db, 0x200, [](kernel::item_record& x) { x.bytes = ""; }); }, std::nullopt},
  };
  for (const difference_case& c : cases) {
    SCOPED_TRACE(c.what);
    kernel::database expected = sample_database();
    kernel::database actual = sample_database();
    // Only the second database is changed, so the value "in the first" is the sample's own in each
    // expected line.
    c.change(actual);
    EXPECT_EQ(fuzz::database_difference(expected, actual), c.expected);
  }
}

TEST(DatabaseDifference, ComparesLazilyDecodedItemsAsTheyAreDecoded) {
  kernel::database lazy = lazily_decoded();
  kernel::database known = sample_database();
  EXPECT_EQ(fuzz::database_difference(lazy, known), std::nullopt);
  // Both regions began undecoded and nothing else has looked at them, so the comparison itself
  // must have had them decoded.
  EXPECT_TRUE(lazy.regions[0].decoded && lazy.regions[1].decoded);

  kernel::database other = sample_database();
  // This item lies in the second lazy region but in the only region of the other database, so the
  // comparison has to go on across a region boundary to find it.
  change_item(other, 0x200, [](kernel::item_record& x) { x.size = 2; });
  // A fresh copy is needed because the comparison above has already decoded the regions of the
  // first one.
  kernel::database lazy_again = lazily_decoded();
  EXPECT_EQ(fuzz::database_difference(lazy_again, other),
            R"(item at 0x200: "size": 4 in the first, 2 in the second)");
}

}  // namespace
