// Where a binary's image lands in the 32-bit address space: its own
// addresses, --base, object files laid out one section after the other.
#include <gtest/gtest.h>

#include <string>

#include "loader/binary_loader.h"
#include "tests/loader/code_fixture.h"
#include "tests/loader/elf_builder.h"
#include "tests/loader/sample_files.h"
#include "tests/cli/run_qtrell.h"

namespace {

using test::hex_bytes;

constexpr std::uint64_t high_text = 0x7f0000001000;

// 64-bit code above 4 GB: push rbp; pop rbp; ret.
std::string high_image() {
  test::elf_file file = test::x86_code(hex_bytes("55 5d c3"), "high");
  file.wide = true;
  file.machine = EM_X86_64;
  file.entry = high_text + 1;
  file.sections[0].address = high_text;
  file.symbols[0].value = high_text;
  return file.bytes();
}

TEST(AddressSpace, AnImageAbove32BitsIsRefusedWithAHint) {
  const auto loaded = kernel::binary::load_binary_bytes(high_image(), "high.elf", {});
  ASSERT_FALSE(loaded);
  // The end is exclusive: three bytes of code from 0x7f0000001000 end at 0x7f0000001003.
  EXPECT_EQ(loaded.error,
            "high.elf: its addresses 0x7f0000001000 to 0x7f0000001003 do not fit in 32 bits; "
            "give --base ADDR to load it elsewhere");
}

TEST(AddressSpace, BaseMovesTheWholeImage) {
  const auto loaded = kernel::binary::load_binary_bytes(high_image(), "high.elf", {.base = 0x10000000});
  ASSERT_TRUE(loaded) << loaded.error;
  kernel::database db = *loaded.db;
  ASSERT_EQ(db.functions.size(), 1u);
  EXPECT_EQ(db.functions[0].start, 0x10000000u);
  EXPECT_EQ(db.functions[0].end, 0x10000003u);
  EXPECT_EQ(db.functions[0].name, "high");
  // The entry keeps its offset in the image: 0x7f0000001001 - 0x7f0000001000 + 0x10000000 =
  // 0x10000001.
  EXPECT_EQ(db.cursor, std::optional<addr_t>(0x10000001));
  const kernel::item* push = db.item_at(0x10000000);
  ASSERT_NE(push, nullptr);
  EXPECT_EQ(db.texts_of(*push).mnemonic(), "push");
  // A 64-bit register name shows that the code is still decoded as x86-64 although its addresses
  // now fit in 32 bits.
  EXPECT_EQ(test::plain(db.texts_of(*push).operands().at(0)), "rbp");
}

TEST(AddressSpace, ABaseTheImageDoesNotFitAtIsRefused) {
  // The base itself fits, but 0xfffffffe + 3 = 0x100000001 passes the top of the 32-bit space, so
  // the check has to cover the image's end too.
  const auto loaded = kernel::binary::load_binary_bytes(high_image(), "high.elf", {.base = 0xfffffffe});
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error, "high.elf: the image does not fit in 32-bit addresses at --base 0xfffffffe");
}

TEST(AddressSpace, BaseRenamesWhatLiesInTheImage) {
  QTRELL_SKIP_WITHOUT_SAMPLE_PE();
  const auto at_own = kernel::binary::load_binary(test::sample_pe, {});
  auto moved = kernel::binary::load_binary(test::sample_pe, {.base = 0x10000000});
  ASSERT_TRUE(at_own && moved) << at_own.error << moved.error;
  const kernel::function* main = test::function_named(*at_own.db, "_main");
  const kernel::function* moved_main = test::function_named(*moved.db, "_main");
  ASSERT_NE(main, nullptr);
  ASSERT_NE(moved_main, nullptr);
  // Subtracting the sample's own base, 0x400000, leaves main's offset in the image, which must be
  // the same at either base.
  EXPECT_EQ(moved_main->start, main->start - 0x400000 + 0x10000000);
  // Two missing cursors would not pass as equal: the left side would be 0 and the right 0xfc00000.
  EXPECT_EQ(moved.db->cursor.value_or(0), at_own.db->cursor.value_or(0) - 0x400000 + 0x10000000);
  // The string main greets with is now asc_1000xxxx.
  bool renamed = false;
  kernel::database& db = *moved.db;
  for (const kernel::item* x = db.item_at(moved_main->start); x != nullptr && x->ea < moved_main->end;
       x = db.item_after(x->ea)) {
    // The prefix matches only a name built from the new address; one kept from the sample's own
    // base would not contain it.
    if (test::plain(db.texts_of(*x).line()).find("offset asc_1000") != std::string::npos) renamed = true;
  }
  EXPECT_TRUE(renamed);
}

TEST(AddressSpace, ObjectFileSectionsFollowOneAnother) {
  test::elf_file file = test::x86_code(hex_bytes("55 5d c3 90"), "first");
  file.type = ET_REL;
  file.entry = 0;
  file.sections[0].address = 0;
  file.symbols[0].value = 0;
  file.sections.push_back(test::code_section(".text.other", 0, hex_bytes("c3")));
  // Both symbols have value 0, because in a relocatable file a value is an offset into the
  // symbol's section. Only the section tells the two functions apart.
  file.symbols.push_back(test::function_symbol("second", 0, 1, 2));
  // The first section holds four bytes, so the second starts at 0 + 4 without a base and at 0x1000
  // + 4 = 0x1004 with one.
  for (const auto& [base, first, second] : {std::tuple<std::optional<std::uint64_t>, addr_t, addr_t>{std::nullopt, 0, 4},
                                            {0x1000, 0x1000, 0x1004}}) {
    const auto loaded = kernel::binary::load_binary_bytes(file.bytes(), "parts.o", {.base = base});
    ASSERT_TRUE(loaded) << loaded.error;
    ASSERT_EQ(loaded.db->functions.size(), 2u);
    EXPECT_EQ(loaded.db->functions[0].start, first);
    EXPECT_EQ(loaded.db->functions[1].start, second);
    EXPECT_EQ(loaded.db->functions[1].name, "second");
    // An entry of 0 in an object file means there is none, so no cursor is set, not even at the
    // base.
    EXPECT_FALSE(loaded.db->cursor.has_value());
  }
}

TEST(AddressSpace, TheCommandTakesBase) {
  const test::scoped_file high(high_image(), ".elf");
  test::command_result result = test::run_qtrell({"functions", high.path()});
  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("give --base ADDR"), std::string::npos) << result.err;

  result = test::run_qtrell({"functions", high.path(), "--base", "0x10000000"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "10000000 10000003 high\n");

  // A base that is not a number ends the command with status 2 before anything reaches standard
  // output.
  result = test::run_qtrell({"functions", high.path(), "--base", "somewhere"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
}

}  // namespace
