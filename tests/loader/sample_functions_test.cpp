// The functions of the bundled samples, checked against nm's reading of
// the same files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loader/function_ends.h"
#include "tests/loader/sample_files.h"

namespace {

using test::function_named;
using test::load_or_fail;
using test::nm_listing;

// The sample's own functions, as its C source names them.
const std::vector<std::string> sample_functions = {"sum_to", "classify", "weekday_hours", "find_char", "main"};

// With each start below its own end, comparing neighbours is enough to rule out overlap in the
// whole list. Touching is allowed: one function may end at the address where the next starts.
void expect_in_order_without_overlap(const kernel::database& db) {
  for (std::size_t i = 0; i < db.functions.size(); ++i) {
    EXPECT_LT(db.functions[i].start, db.functions[i].end) << db.functions[i].name;
    if (i > 0) {
      EXPECT_LE(db.functions[i - 1].end, db.functions[i].start) << db.functions[i].name;
    }
  }
}

// The ELF listing gives sizes, so both edges of a function can be checked exactly: one listed at
// 0x1000 with size 0x20 must end at 0x1020, after the ends have been settled.
TEST(SampleElf, FunctionsRunOverTheirSymbolsSizes) {
  kernel::database db = load_or_fail(test::sample_elf);
  const auto symbols = nm_listing(test::sample_elf);
  kernel::binary::settle_function_ends(db);
  for (const std::string& name : sample_functions) {
    SCOPED_TRACE(name);
    const kernel::function* f = function_named(db, name);
    ASSERT_NE(f, nullptr);
    // Checked first because at() throws for a name that is not in the map, which would end the
    // test without naming the symbol so plainly.
    ASSERT_TRUE(symbols.contains(name));
    EXPECT_EQ(f->start, symbols.at(name).address);
    EXPECT_EQ(f->end, symbols.at(name).address + symbols.at(name).size);
  }
  expect_in_order_without_overlap(db);
  EXPECT_EQ(db.processor, "metapc");
}

TEST(SamplePe, FunctionsStartAtTheirSymbolsAndEndAfterTheirReturn) {
  QTRELL_SKIP_WITHOUT_SAMPLE_PE();
  kernel::database db = load_or_fail(test::sample_pe);
  const auto symbols = nm_listing(test::sample_pe);
  kernel::binary::settle_function_ends(db);
  for (const std::string& c_name : sample_functions) {
    // The PE listing has C names with a leading underscore, so sum_to is looked up as _sum_to both
    // in the database and in the listing.
    const std::string name = "_" + c_name;
    SCOPED_TRACE(name);
    const kernel::function* f = function_named(db, name);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(symbols.contains(name));
    EXPECT_EQ(f->start, symbols.at(name).address);
    // No size in COFF symbols: the function ends with its last item, a
    // return or a jump back into its loop, whatever padding follows it.
    const kernel::item* last = db.item_before(f->end);
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(db.texts_of(*last).mnemonic() == "ret" || db.texts_of(*last).mnemonic() == "jmp") << db.texts_of(*last).mnemonic();
    // The last item must reach exactly to the function's end. Had the end been left after padding,
    // either the item found before it would be padding or a gap would remain here.
    EXPECT_EQ(last->end(), f->end);
  }
  expect_in_order_without_overlap(db);
}

// Loading alone sets the cursor, so the database is const and no ends are settled first.
TEST(SamplePe, CursorIsTheEntryPoint) {
  QTRELL_SKIP_WITHOUT_SAMPLE_PE();
  const kernel::database db = load_or_fail(test::sample_pe);
  const auto symbols = nm_listing(test::sample_pe);
  ASSERT_TRUE(db.cursor.has_value());
  EXPECT_EQ(*db.cursor, symbols.at("_mainCRTStartup").address);
}

TEST(SampleElf, CursorIsTheEntryPoint) {
  const kernel::database db = load_or_fail(test::sample_elf);
  ASSERT_TRUE(db.cursor.has_value());
  EXPECT_EQ(*db.cursor, nm_listing(test::sample_elf).at("_start").address);
}

// Stripped, the samples keep the entry point and what is called from it,
// directly or through the functions found on the way.
TEST(StrippedSamples, FunctionsComeFromTheEntryAndItsCalls) {
  // Pairs a stripped image with the unstripped one whose listing supplies the addresses. The names
  // are written as nm lists them, so those of the PE carry their underscore.
  struct sample {
    std::string stripped;
    std::string unstripped;
    std::string entry;
    std::vector<std::string> called;
  };
  const std::vector<sample> samples = {
      {test::stripped_elf, test::sample_elf, "_start", {"sum_to", "classify", "weekday_hours", "find_char"}},
      {test::stripped_pe, test::sample_pe, "_mainCRTStartup",
       {"_sum_to", "_classify", "_weekday_hours", "_find_char", "_main"}},
  };
  for (const sample& s : samples) {
    if (s.stripped.empty()) continue;  // no sample PE in this build
    SCOPED_TRACE(s.stripped);
    const kernel::database db = load_or_fail(s.stripped);
    const auto symbols = nm_listing(s.unstripped);
    std::vector<std::string> expected = s.called;
    expected.push_back(s.entry);
    for (const std::string& name : expected) {
      // The stripped file has no names to search by, so the address from the unstripped listing is
      // used for the lookup. This relies on stripping leaving the code where it was.
      const addr_t start = symbols.at(name).address;
      const std::int32_t number = db.function_number(start);
      ASSERT_NE(number, NO_FUNCTION) << name;
      const kernel::function& f = db.functions[static_cast<std::size_t>(number)];
      // function_number also answers for addresses within a function, so a number alone doesn't
      // show that a function begins here. Without this check, a start swallowed by the function
      // before it would go unnoticed here.
      EXPECT_EQ(f.start, start) << name;
      char generated[32];
      // Made-up names use upper-case hex without leading zeros: a start of 0x40101A gives
      // sub_40101A.
      std::snprintf(generated, sizeof generated, "sub_%X", start);
      // The start-up names main; every other name is made up.
      EXPECT_EQ(f.name, name == "_main" ? std::string("main") : std::string(generated));
    }
    expect_in_order_without_overlap(db);
  }
}

// Walks the items of main in address order and looks for two things: a call whose target is
// sum_to, shown by name, and an operand that refers to the greeting string, shown with its text at
// the end of the line.
TEST(SamplePe, MainCallsItsHelpersByName) {
  QTRELL_SKIP_WITHOUT_SAMPLE_PE();
  kernel::database db = load_or_fail(test::sample_pe);
  const kernel::function* main = function_named(db, "_main");
  const kernel::function* sum_to = function_named(db, "_sum_to");
  ASSERT_NE(main, nullptr);
  ASSERT_NE(sum_to, nullptr);
  bool called = false;
  bool greeted = false;
  // item_after goes on past the function, so the bound on main->end keeps calls in later functions
  // from counting.
  for (const kernel::item* x = db.item_at(main->start); x != nullptr && x->ea < main->end; x = db.item_after(x->ea)) {
    if (x->call && x->target == sum_to->start) {
      called = true;
      EXPECT_EQ(db.texts_of(*x).mnemonic(), "call");
      // An assertion rather than an expectation, since the next line reads operand 0.
      ASSERT_EQ(db.texts_of(*x).operands().size(), 1u);
      EXPECT_EQ(test::plain(db.texts_of(*x).operands()[0]), "_sum_to");
    }
    // Colour tags are removed before the comparison because they may stand between the characters.
    // The newline is expected as a backslash and an n, inside the quotes.
    if (test::plain(db.texts_of(*x).line()).ends_with("; \"Hello\\n\"")) {
      greeted = true;
      EXPECT_NE(test::plain(db.texts_of(*x).line()).find("offset asc_"), std::string::npos) << test::plain(db.texts_of(*x).line());
    }
  }
  // The checks inside the loop run only on a match, so without these flags a walk that found
  // neither item would pass.
  EXPECT_TRUE(called);
  EXPECT_TRUE(greeted);
}

}  // namespace
