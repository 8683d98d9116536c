// Items of decoded code: their texts in the host's conventions, targets,
// calls, and one-byte data where bytes do not decode.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/loader/code_fixture.h"
#include "tests/loader/sample_files.h"
#include "tests/support/case_name.h"

namespace {

using test::hex_bytes;

struct instruction_case {
  const char* name;
  const char* code;  // the instruction first, at 0x401000
  const char* mnemonic;
  std::vector<std::string> operands;  // without tags
  const char* line;                   // without tags
  addr_t target = NO_ADDR;
  bool call = false;
};

void PrintTo(const instruction_case& c, std::ostream* out) { *out << c.name; }

class FirstItem : public testing::TestWithParam<instruction_case> {};

TEST_P(FirstItem, HasTheHostsTexts) {
  const instruction_case& c = GetParam();
  const std::string code = hex_bytes(c.code);
  kernel::database db = test::load_image(test::code_image(code));
  const kernel::item* x = db.item_at(test::code_start);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->flags, kernel::FLAGS_CODE);
  EXPECT_EQ(db.texts_of(*x).mnemonic(), c.mnemonic);
  std::vector<std::string> operands;
  for (const std::string& operand : db.texts_of(*x).operands()) operands.push_back(test::plain(operand));
  EXPECT_EQ(operands, c.operands);
  EXPECT_EQ(test::plain(db.texts_of(*x).line()), c.line);
  EXPECT_EQ(x->target, c.target);
  EXPECT_EQ(x->call, c.call);
  EXPECT_EQ(db.bytes_of(*x), code.substr(0, x->size));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FirstItem,
    testing::Values(
        instruction_case{"register", "55 c3", "push", {"ebp"}, "push    ebp"},
        instruction_case{"sized_memory", "c7 45 f8 00 00 00 00 c3", "mov", {"dword ptr [ebp-8]", "0"},
                         "mov     dword ptr [ebp-8], 0"},
        instruction_case{"hex_displacement", "8b 45 f4 c3", "mov", {"eax", "dword ptr [ebp-0xc]"},
                         "mov     eax, dword ptr [ebp-0xc]"},
        instruction_case{"size_of_a_lone_memory_operand", "ff 00 c3", "inc", {"dword ptr [eax]"},
                         "inc     dword ptr [eax]"},
        instruction_case{"integer_load_size", "db 45 c0 c3", "fild", {"dword ptr [ebp-0x40]"},
                         "fild    dword ptr [ebp-0x40]"},
        instruction_case{"integer_store_size", "df 5d c0 c3", "fistp", {"word ptr [ebp-0x40]"},
                         "fistp   word ptr [ebp-0x40]"},
        instruction_case{"address_without_size", "8d 45 f8 c3", "lea", {"eax", "[ebp-8]"}, "lea     eax, [ebp-8]"},
        instruction_case{"absolute_dword", "a1 20 20 40 00 c3", "mov", {"eax", "ds:dword_402020"},
                         "mov     eax, ds:dword_402020"},
        instruction_case{"absolute_byte", "a0 00 30 40 00 c3", "mov", {"al", "ds:byte_403000"},
                         "mov     al, ds:byte_403000"},
        instruction_case{"absolute_word", "66 a1 00 30 40 00 c3", "mov", {"ax", "ds:word_403000"},
                         "mov     ax, ds:word_403000"},
        instruction_case{"absolute_qword", "dd 05 00 30 40 00 c3", "fld", {"ds:qword_403000"},
                         "fld     ds:qword_403000"},
        instruction_case{"absolute_tbyte", "db 2d 00 30 40 00 c3", "fld", {"ds:tbyte_403000"},
                         "fld     ds:tbyte_403000"},
        instruction_case{"jump_table", "ff 24 85 10 20 40 00", "jmp", {"ds:off_402010[eax*4]"},
                         "jmp     ds:off_402010[eax*4]"},
        instruction_case{"segment_base", "64 a1 00 00 00 00 c3", "mov", {"eax", "large fs:0"},
                         "mov     eax, large fs:0"},
        instruction_case{"string_offset", "68 00 20 40 00 c3", "push", {"offset asc_402000"},
                         "push    offset asc_402000  ; \"Hello\\n\""},
        instruction_case{"data_offset", "b8 00 30 40 00 c3", "mov", {"eax", "offset unk_403000"},
                         "mov     eax, offset unk_403000"},
        instruction_case{"code_offset", "b8 00 10 40 00 c3", "mov", {"eax", "offset f"}, "mov     eax, offset f"},
        instruction_case{"address_of_pointer", "8d 05 10 20 40 00 c3", "lea", {"eax", "ds:off_402010"},
                         "lea     eax, ds:off_402010"},
        instruction_case{"small_immediate_in_decimal", "6a 09 c3", "push", {"9"}, "push    9"},
        instruction_case{"immediate_in_hex", "6a 10 c3", "push", {"0x10"}, "push    0x10"},
        instruction_case{"call_by_name", "e8 fb ff ff ff", "call", {"f"}, "call    f", 0x401000, true},
        instruction_case{"indirect_call", "ff d0 c3", "call", {"eax"}, "call    eax", NO_ADDR, true},
        instruction_case{"jump_to_return", "eb 00 c3", "jmp", {"locret_401002"}, "jmp     locret_401002", 0x401002},
        instruction_case{"indirect_jump", "ff e0", "jmp", {"eax"}, "jmp     eax"},
        instruction_case{"conditional_jump", "74 00 90 c3", "jz", {"loc_401002"}, "jz      loc_401002", 0x401002},
        instruction_case{"loop", "e2 00 90 c3", "loop", {"loc_401002"}, "loop    loc_401002", 0x401002},
        instruction_case{"jecxz", "e3 00 90 c3", "jecxz", {"loc_401002"}, "jecxz   loc_401002", 0x401002},
        instruction_case{"prefix_in_line_only", "f3 a5 c3", "movsd", {}, "rep movsd"},
        instruction_case{"no_operands", "c3", "ret", {}, "ret"}),
    test::case_name{});

// An fwait before an x87 control instruction that has a waiting form is
// one instruction with it; before anything else it is an instruction of its
// own.
TEST(WaitingInstructions, AreOneItemWithTheFwaitBeforeThem) {
  struct wait_case {
    const char* code;
    std::vector<std::string> lines;  // of the items, in order, up to the ret
  };
  const wait_case cases[] = {
      {"9b df e0 c3", {"fstsw   ax", "ret"}},
      {"9b dd 3c 24 c3", {"fstsw   word ptr [esp]", "ret"}},
      {"9b d9 3c 24 c3", {"fstcw   word ptr [esp]", "ret"}},
      {"9b d9 34 24 c3", {"fstenv  [esp]", "ret"}},
      {"9b dd 34 24 c3", {"fsave   [esp]", "ret"}},
      {"9b db e2 c3", {"fclex", "ret"}},
      {"9b db e3 c3", {"finit", "ret"}},
      {"df e0 c3", {"fnstsw  ax", "ret"}},
      {"9b 9b db e3 c3", {"fwait", "finit", "ret"}},
      {"9b dd 04 24 c3", {"fwait", "fld     qword ptr [esp]", "ret"}},
      {"9b 90 c3", {"fwait", "nop", "ret"}},
      {"9b", {"fwait"}},
  };
  for (const wait_case& c : cases) {
    SCOPED_TRACE(c.code);
    const std::string code = hex_bytes(c.code);
    kernel::database db = test::load_image(test::code_image(code));
    std::vector<std::string> lines;
    std::size_t covered = 0;
    for (const kernel::item* x = db.item_at(test::code_start); x != nullptr; x = db.item_after(x->ea)) {
      lines.push_back(test::plain(db.texts_of(*x).line()));
      EXPECT_EQ(db.bytes_of(*x), code.substr(x->ea - test::code_start, x->size));
      covered += x->size;
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(covered, code.size());
    const kernel::item* first = db.item_at(test::code_start);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(db.texts_of(*first).mnemonic(), c.lines[0].substr(0, c.lines[0].find(' ')));
  }
}

// The colour tags, the address tag of a code name and the comment's tag, as
// the label conversion will meet them.
TEST(TaggedLine, ColoursEachKindOfText) {
  kernel::database db = test::load_image(test::code_image(hex_bytes("eb 00 c3")));
  const kernel::item* jump = db.item_at(test::code_start);
  ASSERT_NE(jump, nullptr);
  EXPECT_EQ(db.texts_of(*jump).line(), "\x01\x01jmp\x02\x01     \x01\x21\x01\x28" "00401002locret_401002\x02\x21");

  db = test::load_image(test::code_image(hex_bytes("68 00 20 40 00 8b 45 f4 c3")));
  const kernel::item* push = db.item_at(test::code_start);
  const kernel::item* mov = db.item_at(test::code_start + 5);
  ASSERT_NE(push, nullptr);
  ASSERT_NE(mov, nullptr);
  EXPECT_EQ(db.texts_of(*push).line(), "\x01\x01push\x02\x01    offset \x01\x21" "asc_402000\x02\x21\x01\x09  ; \"Hello\\n\"\x02\x09");
  EXPECT_EQ(db.texts_of(*mov).line(), "\x01\x01mov\x02\x01     \x01\x19" "eax\x02\x19, dword ptr [\x01\x19" "ebp\x02\x19-\x01\x20" "0xc\x02\x20]");
}

TEST(DataItems, BytesThatDoNotDecodeAreOneByteData) {
  kernel::database db = test::load_image(test::code_image(hex_bytes("ff ff c3")));
  const kernel::item* bad = db.item_at(test::code_start);
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(bad->flags, kernel::FLAGS_DATA);
  EXPECT_EQ(bad->size, 1u);
  EXPECT_EQ(db.texts_of(*bad).mnemonic(), "db");
  EXPECT_EQ(test::plain(db.texts_of(*bad).line()), "db      0xff");
  const kernel::item* next = db.item_after(test::code_start);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->ea, test::code_start + 1);
}

TEST(DataItems, AnInstructionCutByTheFunctionsEndIsData) {
  // Three instructions that need five bytes each, cut after three bytes.
  kernel::database db = test::load_image(test::code_image(hex_bytes("b8 b8 b8 b8 b8"), 3));
  for (addr_t ea = test::code_start; ea < test::code_start + 3; ++ea) {
    const kernel::item* x = db.item_at(ea);
    ASSERT_NE(x, nullptr) << ea;
    EXPECT_EQ(x->flags, kernel::FLAGS_DATA) << ea;
    EXPECT_EQ(x->size, 1u);
  }
}

TEST(DataItems, NonExecutableBytesAreNoItems) {
  kernel::database db = test::load_image(test::code_image(hex_bytes("c3")));
  EXPECT_EQ(db.item_covering(test::hello_string), nullptr);
  EXPECT_EQ(db.item_after(test::code_start), nullptr);
}

}  // namespace
