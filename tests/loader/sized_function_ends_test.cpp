// Settling function ends: a function whose size gives its end keeps it and
// has none of its code decoded; one without a size ends with its last
// item, its trailing padding left out, as before.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "loader/function_ends.h"
#include "tests/loader/code_fixture.h"
#include "tests/loader/elf_builder.h"
#include "tests/support/case_name.h"

namespace {

using test::code_start;
using test::hex_bytes;

struct ends_case {
  const char* name;
  const char* code;
  std::uint64_t f_size;      // f at the start, sized
  std::uint64_t g_offset;    // g after it, without a size
  addr_t f_end;              // as settled, from code_start
  addr_t g_end;
  addr_t f_end_decoded;      // as settled by decoding f too
};

// f: push ebp; mov ebp, esp; pop ebp; ret, and g: push ebp; pop ebp; ret,
// each followed by padding.
const ends_case ends_cases[] = {
    {"f_sized_to_its_return", "55 89 e5 5d c3 55 5d c3 90 8d 76 00", 5, 5, 5, 8, 5},
    // A size that takes in the padding after the return is the symbol's
    // word: only a function without a size loses its padding.
    {"f_sized_over_its_padding", "55 89 e5 5d c3 90 90 90 55 5d c3 cc cc", 8, 8, 8, 11, 5},
};

void PrintTo(const ends_case& c, std::ostream* out) { *out << c.name; }

test::elf_file two_functions(const ends_case& c) {
  test::elf_file file = test::x86_code(hex_bytes(c.code));
  file.symbols[0].size = c.f_size;
  file.symbols.push_back(test::function_symbol("g", code_start + c.g_offset, 0));
  return file;
}

// The starts of the regions whose last item was looked for while settling.
std::vector<addr_t> settle_noting_lookups(kernel::database& db) {
  std::vector<addr_t> asked;
  auto last_item_end = db.last_item_end_of;
  db.last_item_end_of = [&asked, last_item_end](const kernel::region& r) {
    asked.push_back(r.start);
    return last_item_end(r);
  };
  kernel::binary::settle_function_ends(db);
  return asked;
}

class SizedFunctionEnds : public testing::TestWithParam<ends_case> {};

TEST_P(SizedFunctionEnds, StandWithoutDecodingWhileTheOthersSettle) {
  const ends_case& c = GetParam();
  kernel::database db = test::load_image(two_functions(c));
  ASSERT_EQ(db.functions.size(), 2u);
  EXPECT_EQ(db.sized_starts, (std::vector<addr_t>{code_start}));
  const std::vector<addr_t> asked = settle_noting_lookups(db);
  EXPECT_EQ(asked, (std::vector<addr_t>{code_start + static_cast<addr_t>(c.g_offset)}));
  EXPECT_EQ(db.functions[0].end, code_start + c.f_end);
  EXPECT_EQ(db.functions[1].end, code_start + c.g_end);
  for (const kernel::region& r : db.regions) EXPECT_FALSE(r.decoded) << std::hex << r.start;
}

// Settling every function, by decoding each, gives the same ends where the
// size ends at the last instruction, and leaves out the padding a size
// takes in.
TEST_P(SizedFunctionEnds, AgreeWithDecodingEveryFunction) {
  const ends_case& c = GetParam();
  kernel::database db = test::load_image(two_functions(c));
  db.sized_starts.clear();
  const std::vector<addr_t> asked = settle_noting_lookups(db);
  EXPECT_EQ(asked.size(), 2u);
  ASSERT_EQ(db.functions.size(), 2u);
  EXPECT_EQ(db.functions[0].end, code_start + c.f_end_decoded);
  EXPECT_EQ(db.functions[1].end, code_start + c.g_end);
}

// The pass over every item, for a database without the lookup of a
// region's last item, keeps the sized ends too.
TEST_P(SizedFunctionEnds, StandInThePassOverEveryItem) {
  const ends_case& c = GetParam();
  kernel::database db = test::load_image(two_functions(c));
  db.last_item_end_of = nullptr;
  kernel::binary::settle_function_ends(db);
  ASSERT_EQ(db.functions.size(), 2u);
  EXPECT_EQ(db.functions[0].end, code_start + c.f_end);
  EXPECT_EQ(db.functions[1].end, code_start + c.g_end);
}

INSTANTIATE_TEST_SUITE_P(Cases, SizedFunctionEnds, testing::ValuesIn(ends_cases), test::case_name{});

// A size that the next start cuts short gives no end: the function is
// settled as one without a size.
TEST(SizedFunctionStarts, LeaveOutSizesCutShort) {
  const std::vector<kernel::binary::function_start> starts = {
      {.address = 0x1000, .size = 0x10}, {.address = 0x1010, .size = 0x20}, {.address = 0x1020, .size = 0}};
  const std::vector<kernel::function> functions = {
      {.start = 0x1000, .end = 0x1010, .name = "a"},
      {.start = 0x1010, .end = 0x1020, .name = "b"},  // cut short by c
      {.start = 0x1020, .end = 0x1030, .name = "c"}};
  EXPECT_EQ(kernel::binary::sized_function_starts(starts, functions, {}), (std::vector<addr_t>{0x1000}));
  // A PLT stub's size runs over the padding after its jump.
  const std::vector<addr_t> stubs = {0x1000};
  EXPECT_TRUE(kernel::binary::sized_function_starts(starts, functions, stubs).empty());
}

}  // namespace
