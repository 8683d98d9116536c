// The host's plain text: tags dropped, letters lowered, cut to the buffer.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "host/host.h"
#include "tests/support/case_name.h"

namespace {

struct plain_case {
  const char* name;
  std::string tagged;
  std::string plain;
};

// Some literals are split because a hex escape takes in every hex digit that follows it. In the
// row for code 40 (0x28), tag 1 and its code go, then the eight bytes 0040100A, and JMP is left to
// be lowered. In the tag 4 row the first tag takes Z with it and the second takes the third tag
// byte, so a and b remain.
const plain_case plain_cases[] = {
    {"letters_lowered", "MOV Eax, 0x1F", "mov eax, 0x1f"},
    {"colour_on_and_off", "\x01\x05mov\x02\x05 eax", "mov eax"},
    {"colour_40_drops_eight_bytes", "\x01\x28" "0040100AJMP", "jmp"},
    {"colour_41_drops_only_its_code", "\x01\x29" "0040100A", "0040100a"},
    {"byte_40_after_tag_2_is_plain", "\x02\x28" "AB", "ab"},
    {"tag_3_keeps_the_next_byte_as_is", "\x03QX\x03\x01Y", "Qx\x01y"},
    {"tag_4_drops_the_next_byte", "\x04Za\x04\x04" "b", "ab"},
    {"bytes_above_127_kept", "\xC4\xE9Z", "\xC4\xE9z"},
    {"tag_1_at_the_end", "ab\x01", "ab"},
    {"colour_40_short_of_eight_bytes", "ab\x01\x28" "1234567", "ab"},
    {"tag_2_at_the_end", "ab\x02", "ab"},
    {"tag_3_at_the_end", "ab\x03", "ab"},
    {"tag_4_at_the_end", "ab\x04", "ab"},
    {"empty", "", ""},
};

class plain_text : public ::testing::TestWithParam<plain_case> {};

TEST_P(plain_text, drops_tags_and_lowers) {
  std::array<char, 64> target{};
  host_plain_text(target.data(), GetParam().tagged.c_str(), target.size());
  EXPECT_EQ(std::string(target.data()), GetParam().plain);
}

INSTANTIATE_TEST_SUITE_P(cases, plain_text, ::testing::ValuesIn(plain_cases),
                         test::case_name{});

TEST(plain_text_buffer, is_cut_to_size_minus_one_and_may_be_the_source) {
  std::array<char, 32> buffer{};
  const std::string tagged = "\x01\x05PUSH\x02\x05 EBP";
  tagged.copy(buffer.data(), tagged.size());
  // Tag bytes do not count towards the limit of 6: five plain characters and the terminator fit,
  // which cuts off EBP. Source and target may coincide as long as no byte is written before it has
  // been read.
  host_plain_text(buffer.data(), buffer.data(), 6);
  EXPECT_STREQ(buffer.data(), "push ");
  // A size of 1 has room for the terminator alone, which must replace the text left from the call
  // before.
  host_plain_text(buffer.data(), "ABC", 1);
  EXPECT_STREQ(buffer.data(), "");
}

}  // namespace
