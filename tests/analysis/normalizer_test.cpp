/*
 * Checks how one instruction becomes normalized text: the mnemonic, then the operands that are
 * kept, each after a blank. A table of cases covers the prefix cuts and the operands left out, and
 * separate tests cover the room in the buffer, the limit on operands and addresses that hold no
 * code. Each goes through a temporary database holding only the items it needs, and a graph
 * without a function, as the normalizer works from an address alone.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "analysis/function_graph.h"
#include "tests/support/test_host.h"
#include "tests/support/case_name.h"

namespace {

constexpr addr_t EA = 0x401000;

// The normalized text of one instruction, or nothing when the normalizer
// says no.
std::optional<std::string> normalized(std::vector<kernel::item_record> items, addr_t ea = EA) {
  const test::scoped_database db(std::move(items), {});
  const function_graph graph(NO_FUNCTION);
  // Room for 1023 characters and the terminator, the size that the room tests below count on.
  std::array<char, 1024> text{};
  if (!graph.normalize_insn(ea, text.data())) return std::nullopt;
  return std::string(text.data());
}

std::string normalized_insn(const std::string& mnemonic, std::vector<std::string> operands) {
  // A refusal becomes the text "<no>", so it shows as a plain mismatch in the comparison instead
  // of an exception.
  return normalized({test::code(EA, 4, mnemonic, NO_ADDR, false, std::move(operands))}).value_or("<no>");
}

struct normalizer_case {
  const char* name;
  std::string mnemonic;
  std::vector<std::string> operands;
  // An operand emptied by a cut still leaves its blank, so "ds:" then "eax" gives two blanks after
  // mov. An operand empty from the start ends the list instead.
  std::string text;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure, not
// the raw bytes of the struct.
void PrintTo(const normalizer_case& c, std::ostream* out) { *out << c.name; }

class normalizer : public testing::TestWithParam<normalizer_case> {};

// The cases also fix the order of the cuts. "fs:ss:8" loses both prefixes and gives "8", while
// "ss:fs:8" loses only "ss:" and gives "fs:8", so fs: has to be tried before ss:. Likewise
// "fs:ds:5" keeps its "ds:", and "ds:ds:5" loses just the first one.
TEST_P(normalizer, gives_the_normalized_text) {
  const normalizer_case& c = GetParam();
  EXPECT_EQ(normalized_insn(c.mnemonic, c.operands), c.text);
}

// The stand-in host lowers letters in plain text but keeps an escaped byte
// (tag 3) as it stands: that is how upper case reaches the normalizer.
const normalizer_case CASES[] = {
    {"no_operands", "retn", {}, "retn"},
    {"two_registers", "mov", {"eax", "ebx"}, "mov eax ebx"},
    {"mnemonic_and_operands_in_plain_form", "\x01\x05MOV\x02\x05", {"\x01\x07" "EAX", "\x03""E\x03""C\x03X"},
     "mov eax ECX"},
    {"operand_0_empty", "nop", {"", "eax"}, "nop"},
    {"empty_stops_the_operands", "mov", {"eax", "", "ebx"}, "mov eax"},
    {"every_operand_left_out", "mov", {"dword ptr [eax]", "offset aHello"}, "mov"},

    // Prefix cuts.
    {"large_fs_number", "mov", {"eax", "large fs:0"}, "mov eax 0"},
    {"large_upper_case", "mov", {"\x03L\x03""ARGE fs:30h"}, "mov 30h"},
    {"ds_name_then_index", "mov", {"eax", "ds:dword_40a000[ecx*4]"}, "mov eax [ecx*4]"},
    {"ds_drops_anything_before_bracket", "mov", {"ds:a)b ptr c[eax]"}, "mov [eax]"},
    {"ds_upper_case", "mov", {"\x03""D\x03S:[eax]"}, "mov [eax]"},
    {"ds_without_bracket_location", "mov", {"ds:dword_40a000"}, "mov"},
    {"ds_without_bracket_number", "mov", {"ds:1234h"}, "mov 1234h"},
    {"ds_only_once", "mov", {"ds:ds:5"}, "mov ds:5"},
    {"ds_before_fs_only", "mov", {"fs:ds:5"}, "mov ds:5"},
    {"ss_then_fs_loses_only_ss", "mov", {"ss:fs:8"}, "mov fs:8"},
    {"fs_then_ss_loses_both", "mov", {"fs:ss:8"}, "mov 8"},
    {"large_only_at_start", "mov", {"ebx", "x large 5"}, "mov ebx x large 5"},
    {"cut_leaves_empty_remainder", "mov", {"ds:", "eax"}, "mov  eax"},

    // The two exact searches.
    {"ptr_left_out", "inc", {"byte ptr [esi]"}, "inc"},
    {"ptr_after_cut_left_out", "mov", {"ds:word ptr 4"}, "mov"},
    {"ptr_upper_case_kept", "inc", {"dword \x03P\x03T\x03R [esi]"}, "inc dword PTR [esi]"},
    {"ptr_without_blanks_kept", "inc", {"xptr"}, "inc xptr"},
    {"parenthesis_left_out", "fadd", {"st", "st(1)"}, "fadd st"},

    // Location-name prefixes, each in the table.
    {"sub", "call", {"sub_401000"}, "call"},
    {"unk", "push", {"unk_40a000"}, "push"},
    {"loc", "push", {"loc_401010"}, "push"},
    {"off", "push", {"off_40a004"}, "push"},
    {"seg", "push", {"seg_1000"}, "push"},
    {"asc", "push", {"asc_40a010"}, "push"},
    {"flt", "push", {"flt_40a020"}, "push"},
    {"dbl", "push", {"dbl_40a028"}, "push"},
    {"byte", "push", {"byte_40a030"}, "push"},
    {"word", "push", {"word_40a032"}, "push"},
    {"stru", "push", {"stru_40a040"}, "push"},
    {"algn", "push", {"algn_401ff1"}, "push"},
    {"dword", "push", {"dword_40a050"}, "push"},
    {"qword", "push", {"qword_40a058"}, "push"},
    {"tbyte", "push", {"tbyte_40a060"}, "push"},
    {"offset", "push", {"offsetlabel"}, "push"},
    {"locret", "push", {"locret_401020"}, "push"},
    {"prefix_upper_case", "call", {"\x03S\x03U\x03""B_401000"}, "call"},

    // Near misses and prefixes behind other text are kept.
    {"loc_without_underscore", "push", {"locx"}, "push locx"},
    {"locret_without_underscore", "push", {"locret"}, "push locret"},
    {"prefix_cut_short", "push", {"offse"}, "push offse"},
    {"dword_without_underscore", "push", {"dword"}, "push dword"},
    {"prefix_later_in_the_text", "lea", {"eax", "[eax+loc_401000]"}, "lea eax [eax+loc_401000]"},
};

INSTANTIATE_TEST_SUITE_P(cases, normalizer, testing::ValuesIn(CASES),
                         test::case_name{});

TEST(normalizer_room, text_stops_at_exactly_1023_characters) {
  const std::string mnemonic(600, 'm');
  const std::string first(300, 'a');
  const std::string second(300, 'b');
  const std::string text = normalized_insn(mnemonic, {first, second, "c"});
  EXPECT_EQ(text.size(), 1023u);
  // The mnemonic, a blank, the first operand and another blank take 600 + 1 + 300 + 1 = 902
  // characters. That leaves 1023 - 902 = 121 for the second operand, which is cut in its middle,
  // and nothing for "c".
  EXPECT_EQ(text, mnemonic + " " + first + " " + std::string(121, 'b'));
}

TEST(normalizer_room, only_the_blank_fits) {
  const std::string mnemonic(1022, 'm');
  // The blank takes the last free character, 1022 + 1 = 1023, so no letter of either operand
  // follows it.
  EXPECT_EQ(normalized_insn(mnemonic, {"eax", "ebx"}), mnemonic + " ");
}

TEST(normalizer_room, full_mnemonic_leaves_no_room) {
  const std::string mnemonic(1023, 'm');
  // With no character free, even the blank before the operand is dropped.
  EXPECT_EQ(normalized_insn(mnemonic, {"eax"}), mnemonic);
}

// A host that keeps answering with text would keep the loop going.
TEST(normalizer_guard, stops_after_64_operands) {
  std::vector<std::string> operands;
  std::string expected = "op";
  for (int i = 0; i < 100; ++i) {
    operands.push_back("r" + std::to_string(i));
    // Only r0 to r63 are expected. Their text is 2 + 10 * 3 + 54 * 4 = 248 characters, far below
    // 1023, so it is the count of operands that ends the loop here and not the room.
    if (i < 64) expected += " r" + std::to_string(i);
  }
  EXPECT_EQ(normalized_insn("op", operands), expected);
}

struct not_code_case {
  const char* name;
  std::vector<kernel::item_record> items;
};

class normalizer_not_code : public testing::TestWithParam<not_code_case> {};

TEST_P(normalizer_not_code, says_no_and_leaves_the_buffer) {
  const test::scoped_database db(GetParam().items, {});
  const function_graph graph(NO_FUNCTION);
  std::array<char, 1024> text;
  // A filler that is neither zero nor expected text makes a stray write visible, even a lone
  // terminator at the front. The last byte is zero so that the buffer is still a terminated
  // string.
  text.fill('#');
  text.back() = '\0';
  const std::array<char, 1024> before = text;
  EXPECT_FALSE(graph.normalize_insn(EA, text.data()));
  // Compares all 1024 bytes, those after the first terminator included.
  EXPECT_EQ(text, before);
}

// Replaces the flags that test::code set, leaving the item's address and size as they were.
kernel::item_record with_flags(kernel::item_record made, std::uint32_t flags) {
  made.flags = flags;
  return made;
}

// In each case EA is not the start of a code item. In "inside_an_item" the item starts at EA - 2
// and is 4 bytes long, so EA is its third byte. "half_the_code_bits" sets a single bit, so a check
// satisfied by that bit alone would fail here.
INSTANTIATE_TEST_SUITE_P(
    cases, normalizer_not_code,
    testing::Values(not_code_case{"data", {test::data(EA, 4)}},
                    not_code_case{"unexplored", {with_flags(test::code(EA, 1, "nop"), kernel::FLAGS_UNEXPLORED)}},
                    not_code_case{"half_the_code_bits", {with_flags(test::code(EA, 1, "nop"), 0x200)}},
                    not_code_case{"inside_an_item", {test::code(EA - 2, 4, "mov", NO_ADDR, false, {"eax"})}},
                    not_code_case{"no_item", {}}),
    test::case_name{});

}  // namespace
