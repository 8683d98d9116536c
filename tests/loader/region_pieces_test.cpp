// A large function cut into pieces decodes as it did whole: the same items,
// texts and answers on either side of every cut, padding after a return or
// a jump left out as before, wherever the cuts fall.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loader/function_prefetch.h"
#include "loader/region_pieces.h"
#include "kernel/host_state.h"
#include "kernel/item_details.h"
#include "tests/loader/code_fixture.h"
#include "tests/support/test_host.h"

namespace {

using test::code_start;

struct seen_item {
  addr_t ea = 0;
  std::uint32_t size = 0;
  std::uint32_t flags = 0;
  addr_t target = NO_ADDR;
  std::string line;
  addr_t before = NO_ADDR;  // the head item_before gives
  friend bool operator==(const seen_item&, const seen_item&) = default;
};

std::vector<seen_item> every_item(kernel::database& db) {
  std::vector<seen_item> seen;
  for (const kernel::item* x = db.item_at(code_start); x != nullptr; x = db.item_after(x->ea)) {
    const kernel::item* before = db.item_before(x->ea);
    seen.push_back({.ea = x->ea,
                    .size = x->size,
                    .flags = x->flags,
                    .target = x->target,
                    .line = std::string(db.texts_of(*x).line()),
                    .before = before != nullptr ? before->ea : NO_ADDR});
  }
  return seen;
}

// About 110 KB of one function: returns and jumps followed by padding,
// bytes that do not decode, calls and branches back, over and over.
std::string large_function() {
  const std::string block =
      "55 89 e5 8b 45 08 "  // push ebp; mov ebp, esp; mov eax, [ebp+8]
      "85 c0 74 03 "        // test eax, eax; jz +3
      "c3 cc cc "           // ret, then padding
      "0f 04 "              // bytes that do not decode
      "e8 00 00 00 00 "     // call the next instruction
      "eb 02 90 90 "        // jmp +2 over nop padding
      "8d 44 24 04 "        // lea eax, [esp+4]
      "66 0f 1f 44 00 00 "  // a six-byte nop, not after a return
      "31 c0 40 ";          // xor eax, eax; inc eax: 37 bytes in all, so that
                            // the cuts fall on every kind of instruction
  std::string code;
  while (code.size() < 110 * 1024) code += test::hex_bytes(block);
  return code + test::hex_bytes("c3");
}

TEST(RegionPieces, ALargeFunctionDecodesAsItDidWhole) {
  const test::elf_file image = test::code_image(large_function());
  kernel::database whole = test::load_image(image);
  const std::vector<seen_item> expected = every_item(whole);
  ASSERT_GT(expected.size(), 10000u);

  kernel::database cut = test::load_image(image);
  const std::size_t regions_before = cut.regions.size();
  kernel::binary::cut_large_regions(cut);
  EXPECT_GE(cut.regions.size(), regions_before + 4) << "110 KB in pieces of about 16 KB";
  for (std::size_t i = 1; i < cut.regions.size(); ++i) {
    EXPECT_EQ(cut.regions[i - 1].end, cut.regions[i].start) << "the pieces follow one another";
  }
  const std::vector<seen_item> pieces = every_item(cut);
  ASSERT_EQ(pieces.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(pieces[i], expected[i]) << "item " << i << " at " << std::hex << expected[i].ea;
  }
}

// Before one function is drawn, it is decoded ahead in pieces, its texts
// made: the same items and texts as when each is looked up in turn.
TEST(RegionPieces, AFunctionToDrawIsDecodedAheadInPieces) {
  const test::elf_file image = test::code_image(large_function());
  kernel::database whole = test::load_image(image);
  const std::vector<seen_item> expected = every_item(whole);

  const test::scoped_database installed(test::load_image(image));
  kernel::database& db = kernel::host().db;
  const std::size_t regions_before = db.regions.size();
  kernel::binary::prefetch_function_at(code_start + 0x100);
  EXPECT_GE(db.regions.size(), regions_before + 4) << "110 KB in pieces of about 16 KB";
  const kernel::function& drawn = db.functions[0];
  std::size_t items = 0;
  for (const kernel::region& r : db.regions) {
    if (r.end <= drawn.start || r.start >= drawn.end) continue;
    ASSERT_TRUE(r.decoded) << std::hex << r.start;
    for (const kernel::item& x : r.items) {
      ASSERT_NE(kernel::item_details::published(x), nullptr) << std::hex << x.ea;
      ++items;
    }
  }
  EXPECT_GT(items, 10000u);
  EXPECT_EQ(every_item(db), expected);
}

// A function too small to cut stays one region.
TEST(RegionPieces, ASmallFunctionStaysWhole) {
  kernel::database db = test::load_image(test::code_image(test::hex_bytes("55 89 e5 c3")));
  const std::size_t regions_before = db.regions.size();
  kernel::binary::cut_large_regions(db);
  EXPECT_EQ(db.regions.size(), regions_before);
}

}  // namespace
