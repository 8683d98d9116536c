#include "graph/label_conversion.h"
#include "tests/support/case_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

namespace {

using namespace std::string_literals;

// The line sits in a host-sized buffer whose bytes after the terminator are
// not NUL, so reading past the line's end shows in the label.
std::string converted(const std::string& line, bool strip_comments) {
  std::array<char, LABEL_LINE_SIZE> buffer;
  buffer.fill('Z');
  std::copy(line.begin(), line.end(), buffer.begin());
  buffer[line.size()] = '\0';
  std::array<char, LABEL_LINE_SIZE> label;
  label.fill('M');
  convert_label(buffer.data(), strip_comments, label.data());
  const auto end = std::find(label.begin(), label.end(), '\0');
  EXPECT_NE(end, label.end()) << "label not terminated";
  return std::string(label.begin(), end);
}

std::string repeated(const std::string& part, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += part;
  return text;
}

struct label_case {
  const char* name;
  std::string line;
  bool strip_comments;
  std::string label;
};

void PrintTo(const label_case& c, std::ostream* out) { *out << c.name; }

class label_conversion : public testing::TestWithParam<label_case> {};

TEST_P(label_conversion, gives_the_label_text) {
  const label_case& c = GetParam();
  EXPECT_EQ(converted(c.line, c.strip_comments), c.label);
}

const label_case CASES[] = {
    {"empty_line", "", true, ""},
    {"plain_line_strip_on", "mov eax, ebx", true, "mov eax, ebx"},
    {"plain_line_strip_off", "mov eax, ebx", false, "mov eax, ebx"},
    {"high_bytes_pass", "\x80 \xfe\xff", true, "\x80 \xfe\xff"},

    // The comment cut.
    {"blanks_then_comment_cut", "mov eax, 1   ; count", true, "mov eax, 1"},
    {"one_blank_then_comment_cut", "inc eax ; x \"y\"", true, "inc eax"},
    {"comment_after_tab_stays", "mov eax, 1\t; \"x\"", true, "mov eax, 1\t; \\\"x\\\""},
    {"semicolon_as_tag_byte_stays", "abc\x02;comment", true, "abccomment"},
    {"blank_as_tag_byte_counts", "nop\x04 ; c", true, "nop"},
    {"only_first_semicolon_looked_at", "a;b ;c", true, "a;b ;c"},
    {"blanks_then_comment_empty", "    ; only a comment", true, ""},
    {"semicolon_first_stays", ";x", true, ";x"},
    {"strip_off_keeps_comment", "push offset a ; \"hi\"", false, "push offset a ; 'hi'"},

    // Colour tags.
    {"color_0_is_line_end", "a\x01", true, "a\f32"},
    {"color_1", "\x01\x01x", true, "\f32x"},
    {"color_2", "\x01\x02x", true, "\f33x"},
    {"color_34_strip_on", "\x01\x22x", true, "\f65x"},
    {"color_34_strip_off_becomes_39", "\x01\x22x", false, "\f70x"},
    {"color_39", "\x01\x27x", true, "\f70x"},
    {"color_40_drops_eight", "\x01\x28" "12345678abc", true, "\f71abc"},
    {"color_40_short_ends_line", "\x01\x28" "1234", true, "\f71"},
    {"color_40_exactly_eight", "\x01\x28" "12345678", true, "\f71"},
    {"color_41_drops_nothing", "\x01\x29x", true, "\f32x"},
    {"color_200", "\x01\xc8x", true, "\f32x"},

    // The other tags.
    {"tags_2_and_4_drop_one_byte", "a\x02" "bc\x04" "de", true, "ace"},
    {"tag_2_at_end", "a\x02", true, "a"},
    {"tag_4_at_end", "a\x04", true, "a"},
    {"escape_of_1_is_not_a_tag", "\x03\x01x", true, "0x01x"},
    {"escape_of_200", "\x03\xc8", true, "0xc8"},
    {"escape_at_end", "a\x03", true, "a0x00"},
    {"escaped_quote_and_backslash_stay_hex", "\x03\x22\x03\x5c", true, "0x220x5c"},

    // The label is a C-style string.
    {"backslash_and_quote_escaped_strip_on", "db \"C:\\\",0", true, "db \\\"C:\\\\\\\",0"},
    {"backslash_escaped_strip_off", "db \"C:\\\",0", false, "db 'C:\\\\',0"},
    {"quote_after_tab_comment", "push eax\t; \"", true, "push eax\t; \\\""},
};

INSTANTIATE_TEST_SUITE_P(cases, label_conversion, testing::ValuesIn(CASES),
                         test::case_name{});

const label_case CAP_CASES[] = {
    // 511 colour tags in 1022 bytes, then one more byte: 1534 characters.
    {"colour_tags_grow_past_the_cap", repeated("\x01\x05", 511) + "x", true, repeated("\f36", 341)},
    {"cap_falls_inside_an_escape", "ab" + repeated("\x01\x05", 510) + "x", true,
     "ab" + repeated("\f36", 340) + "\f"},
    {"hex_escape_cut_at_the_cap", repeated("a", 1021) + "\x03\xc8", true, repeated("a", 1021) + "0x"},
    {"pair_that_fits_whole", repeated("a", 1021) + "\\b", true, repeated("a", 1021) + "\\\\"},
    {"pair_without_room_not_written", repeated("a", 1022) + "\\", true, repeated("a", 1022)},
    // The quote does not fit whole at 1022; the "c" would, but the label is over.
    {"label_ends_at_unfitting_pair", repeated("\x01\x05", 340) + "ab\"c", true, repeated("\f36", 340) + "ab"},
    {"ordinary_line_of_1023", repeated("q", 1023), false, repeated("q", 1023)},
};

INSTANTIATE_TEST_SUITE_P(cap, label_conversion, testing::ValuesIn(CAP_CASES),
                         test::case_name{});

TEST(label_conversion_line, comment_cut_and_quotes_change_the_line_itself) {
  char stripped[LABEL_LINE_SIZE] = "inc eax  ; one";
  char label[LABEL_LINE_SIZE];
  convert_label(stripped, true, label);
  EXPECT_STREQ(stripped, "inc eax");

  char quoted[LABEL_LINE_SIZE] = "db \"a\"";
  convert_label(quoted, false, label);
  EXPECT_STREQ(quoted, "db 'a'");
}

}  // namespace
