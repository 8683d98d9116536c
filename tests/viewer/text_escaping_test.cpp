// Label bytes made safe for Graphviz's HTML labels, DOT strings and UTF-8.
#include <gtest/gtest.h>

#include <ostream>

#include "viewer/text_escaping.h"
#include "tests/support/case_name.h"

namespace viewer {
namespace {

// One input and what the two escapers must make of it: html for html_label_text, utf8 for to_utf8.
struct escaping_case {
  const char* name;
  std::string bytes;
  std::string html;
  std::string utf8;
};

// Cases are shown by name, not as bytes.
void PrintTo(const escaping_case& c, std::ostream* out) { *out << c.name; }

class Escaping : public testing::TestWithParam<escaping_case> {};

// Both functions get the same bytes but differ in duty: to_utf8 repairs the encoding and leaves
// markup, tabs and control bytes as they are.
TEST_P(Escaping, KeepsTextAsText) {
  EXPECT_EQ(html_label_text(GetParam().bytes), GetParam().html);
  EXPECT_EQ(to_utf8(GetParam().bytes), GetParam().utf8);
}

// CutSequence holds two bytes of a three-byte character, so each stands for its Latin-1 character.
// Controls map to 0x2400 plus the byte, 1 giving 9217, and 0x7f to 9249; the explicit length 3
// keeps the NUL in the string. In TabToColumnEight two columns are used, so the tab becomes six
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, Escaping,
    testing::Values(
        escaping_case{"Plain", "mov eax, 1", "mov eax, 1", "mov eax, 1"},
        escaping_case{"Markup", "<a href=\"x\">&'", "&lt;a href=&quot;x&quot;&gt;&amp;&#39;", "<a href=\"x\">&'"},
        escaping_case{"Utf8Kept", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
                      "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
        escaping_case{"LoneBytes", "\x80\xff", "&#128;&#255;", "\xc2\x80\xc3\xbf"},
        escaping_case{"CutSequence", "\xe2\x82", "&#226;&#130;", "\xc3\xa2\xc2\x82"},
        escaping_case{"Overlong", "\xc0\xaf", "&#192;&#175;", "\xc3\x80\xc2\xaf"},
        escaping_case{"Surrogate", "\xed\xa0\x80", "&#237;&#160;&#128;", "\xc3\xad\xc2\xa0\xc2\x80"},
        escaping_case{"Controls", std::string("\x01\x7f\x00", 3), "&#9217;&#9249;&#9216;", std::string("\x01\x7f\x00", 3)},
        escaping_case{"TabToColumnEight", "ab\tc", "ab      c", "ab\tc"}),
    test::case_name{});

TEST(Escaping, DotStringsHoldNoBareQuoteOrBackslash) {
  // The quote and backslash each gain a backslash, the newline becomes U+240A, and the lone \xff
  // becomes U+00FF in two bytes.
  EXPECT_EQ(dot_quoted_text("a\"b\\c\n\xff"), "a\\\"b\\\\c\xe2\x90\x8a\xc3\xbf");
}

}  // namespace
}  // namespace viewer
