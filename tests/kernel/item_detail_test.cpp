// An item's texts and bytes packed in one block give back what they were
// made of, each text where it belongs, however many operands and whatever
// bytes (tags, NULs) they hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kernel/item_detail.h"

namespace {

struct detail_case {
  const char* name;
  kernel::item_texts texts;
  std::string bytes;
};

std::vector<detail_case> detail_cases() {
  return {
      {"nothing", {}, ""},
      {"mnemonic only", {.mnemonic = "ret", .operands = {}, .line = ""}, ""},
      {"operands and a tagged line",
       {.mnemonic = "mov", .operands = {"eax", "dword ptr [ebp-0xc]"}, .line = "\x01\x01mov\x02\x01     eax"},
       ""},
      {"empty operands among others", {.mnemonic = "x", .operands = {"", "b", ""}, .line = "x , b, "}, ""},
      {"own bytes with NULs", {.mnemonic = "db", .operands = {"0"}, .line = "db 0"}, std::string("\0\x90\0", 3)},
      {"bytes alone", {}, std::string(1, '\0')},
      {"many operands", {.mnemonic = "m", .operands = std::vector<std::string>(300, "operand"), .line = "l"}, "ab"},
  };
}

TEST(ItemDetail, GivesBackEachTextAndTheBytes) {
  for (const detail_case& c : detail_cases()) {
    SCOPED_TRACE(c.name);
    const kernel::item_detail detail(c.texts, c.bytes);
    EXPECT_EQ(detail.mnemonic(), c.texts.mnemonic);
    ASSERT_EQ(detail.operand_count(), c.texts.operands.size());
    for (std::size_t i = 0; i < c.texts.operands.size(); ++i) EXPECT_EQ(detail.operand(i), c.texts.operands[i]) << i;
    EXPECT_EQ(detail.operand(c.texts.operands.size()), "");  // past the last one
    EXPECT_EQ(detail.line(), c.texts.line);
    EXPECT_EQ(detail.bytes(), c.bytes);
    EXPECT_EQ(detail.texts(), c.texts);
    // A detail that shows a copy of the block reads the same.
    const std::vector<std::uint32_t> copy(detail.block().begin(), detail.block().end());
    EXPECT_EQ(kernel::item_detail::showing(copy), detail);
  }
}

TEST(ItemDetail, OneMadeWithoutItsLineSaysSo) {
  for (const detail_case& c : detail_cases()) {
    SCOPED_TRACE(c.name);
    const kernel::item_detail detail = kernel::item_detail::without_line(c.texts.mnemonic, c.texts.operands, c.bytes);
    EXPECT_FALSE(detail.has_line());
    EXPECT_EQ(detail.mnemonic(), c.texts.mnemonic);
    ASSERT_EQ(detail.operand_count(), c.texts.operands.size());
    for (std::size_t i = 0; i < c.texts.operands.size(); ++i) EXPECT_EQ(detail.operand(i), c.texts.operands[i]) << i;
    EXPECT_EQ(detail.line(), "");
    EXPECT_EQ(detail.bytes(), c.bytes);
    const std::vector<std::uint32_t> copy(detail.block().begin(), detail.block().end());
    EXPECT_FALSE(kernel::item_detail::showing(copy).has_line());
    // Not the same as the texts with an empty line.
    EXPECT_FALSE(detail == kernel::item_detail(c.texts.mnemonic, c.texts.operands, "", c.bytes));
  }
  EXPECT_TRUE(kernel::item_detail().has_line());
  EXPECT_TRUE(kernel::item_detail(kernel::item_texts{.mnemonic = "ret", .operands = {}, .line = "ret"}).has_line());
}

TEST(ItemDetail, MovedFromShowsNothing) {
  kernel::item_detail detail(kernel::item_texts{.mnemonic = "ret", .operands = {}, .line = "ret"});
  kernel::item_detail moved(std::move(detail));
  EXPECT_EQ(moved.mnemonic(), "ret");
  EXPECT_TRUE(detail.block().empty());  // NOLINT(bugprone-use-after-move): what is left is the point
  EXPECT_EQ(detail.mnemonic(), "");     // NOLINT(bugprone-use-after-move)
}

TEST(ItemDetail, EqualWhenEveryTextAndTheBytesAre) {
  const kernel::item_texts texts{.mnemonic = "add", .operands = {"eax", "1"}, .line = "add eax, 1"};
  const kernel::item_detail detail(texts);
  EXPECT_EQ(detail, kernel::item_detail(texts));
  // The same characters, cut elsewhere, are other texts.
  EXPECT_FALSE(detail == kernel::item_detail("add", std::vector<std::string>{"eax,", " 1"}, "add eax, 1"));
  EXPECT_FALSE(detail == kernel::item_detail(texts, "\x83"));
  EXPECT_FALSE(detail == kernel::item_detail("add", std::vector<std::string>{"eax", "1", ""}, "add eax, 1"));
  EXPECT_EQ(kernel::item_detail(), kernel::item_detail(kernel::item_texts{}));
}

}  // namespace
