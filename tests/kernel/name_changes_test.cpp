// Names changed in texts: whole words only, in operands and in tagged
// lines, whose address tags run on into the name.
#include <gtest/gtest.h>

#include <string>

#include "kernel/name_changes.h"

namespace {

const kernel::name_changes changes = {{"sub_1159", "sum_to"}, {"sub_10A0", "reset"}};

TEST(NameChanges, WholeWordsOnly) {
  const struct {
    std::string text;
    std::string changed;
  } cases[] = {
      {"sub_1159", "sum_to"},
      {"call    sub_1159", "call    sum_to"},
      {"offset sub_1159+4", "offset sum_to+4"},
      {"sub_11590 xsub_1159 sub_1159_x", "sub_11590 xsub_1159 sub_1159_x"},
      {"[sub_10A0], sub_1159", "[reset], sum_to"},
      {"\x01\x01" "call\x02\x01    \x01!\x01(00001159sub_1159\x02!", "\x01\x01" "call\x02\x01    \x01!\x01(00001159sum_to\x02!"},
      {"\x01(0000", "\x01(0000"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(kernel::with_names_changed(c.text, changes), c.changed) << c.text;
}

TEST(NameChanges, NoChangesLeaveTheText) {
  EXPECT_EQ(kernel::with_names_changed("call sub_1159", {}), "call sub_1159");
}

}  // namespace
