// Names and addresses as the listings and the JSON Lines write them.
#include <gtest/gtest.h>

#include <string>

#include "common/hex_text.h"
#include "common/json_line.h"
#include "common/printable_name.h"

namespace {

// Compares the exact bytes that the name, address and JSON helpers produce. The name and address
// helpers return their text, while the JSON line goes to standard output and has to be captured.
struct escape_case {
  std::string name;
  std::string printed;
};

TEST(PrintableName, EscapesControlBytesAndTheBackslashOnly) {
  // The row with a zero byte passes its length, 3, because a string made from the bare literal
  // would end at that byte.
  const escape_case cases[] = {
      {"main", "main"},
      {"a\nb", "a\\x0ab"},
      {std::string("\x00\x1f\x7f", 3), "\\x00\\x1f\\x7f"},
      {"\x1b[2J", "\\x1b[2J"},
      {"dir\\name", "dir\\\\name"},
      {"operator new(unsigned long)", "operator new(unsigned long)"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},  // bytes above 0x7f stay: UTF-8 names print as they are
      {"", ""},
  };
  for (const escape_case& c : cases) EXPECT_EQ(kernel::printable_name(c.name), c.printed) << c.printed;
}

TEST(Hex8, EightLowercaseDigits) {
  EXPECT_EQ(kernel::hex8(0), "00000000");
  EXPECT_EQ(kernel::hex8(0x40100a), "0040100a");
  EXPECT_EQ(kernel::hex8(0xFFFFFFFF), "ffffffff");
}

TEST(JsonLine, OneLineEvenForNamesThatAreNotUtf8) {
  testing::internal::CaptureStdout();
  // The byte ff is not valid UTF-8 and comes out as U+FFFD, bytes ef bf bd.
  kernel::print_json_line({{"name", "a\nb"}, {"bad", "x\xff"}});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "{\"name\":\"a\\nb\",\"bad\":\"x\xef\xbf\xbd\"}\n");
}

}  // namespace
