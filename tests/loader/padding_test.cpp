// Alignment padding: after a return, an unconditional jump, a hlt or a ud2 it is no item,
// elsewhere it is an ordinary instruction; a function's trailing padding
// is no part of it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "loader/function_ends.h"
#include "tests/loader/code_fixture.h"
#include "tests/support/case_name.h"

namespace {

using test::code_start;
using test::hex_bytes;

struct padding_case {
  const char* name;
  const char* bytes;
};

void PrintTo(const padding_case& c, std::ostream* out) { *out << c.name; }

class Padding : public testing::TestWithParam<padding_case> {};

// The item heads of the fixture's code, in order.
std::vector<addr_t> heads(kernel::database& db) {
  std::vector<addr_t> found;
  for (const kernel::item* x = db.item_at(code_start); x != nullptr; x = db.item_after(x->ea)) {
    found.push_back(x->ea);
  }
  return found;
}

TEST_P(Padding, AfterAReturnIsNoItem) {
  const std::string padding = hex_bytes(GetParam().bytes);
  kernel::database db = test::load_image(test::code_image(hex_bytes("c3") + padding + hex_bytes("55 c3")));
  const auto after = static_cast<addr_t>(code_start + 1 + padding.size());
  EXPECT_EQ(heads(db), (std::vector<addr_t>{code_start, after, after + 1}));
}

TEST_P(Padding, AfterAnUnconditionalJumpIsNoItem) {
  const std::string padding = hex_bytes(GetParam().bytes);
  kernel::database db = test::load_image(test::code_image(hex_bytes("e9 00 00 00 00") + padding + hex_bytes("c3")));
  EXPECT_EQ(heads(db), (std::vector<addr_t>{code_start, static_cast<addr_t>(code_start + 5 + padding.size())}));
}

// Nothing runs on after a hlt or a ud2, the trap compilers put where
// control cannot reach.
TEST_P(Padding, AfterAHltOrAUd2IsNoItem) {
  const std::string padding = hex_bytes(GetParam().bytes);
  for (const char* end : {"f4", "0f 0b"}) {
    SCOPED_TRACE(end);
    const std::string ender = hex_bytes(end);
    kernel::database db = test::load_image(test::code_image(ender + padding + hex_bytes("c3")));
    EXPECT_EQ(heads(db),
              (std::vector<addr_t>{code_start, static_cast<addr_t>(code_start + ender.size() + padding.size())}));
  }
}

// Every byte of the run is covered by a code item of its own.
void expect_run_of_items(kernel::database& db, addr_t start, std::size_t length) {
  for (addr_t ea = start; ea < start + length; ++ea) {
    const kernel::item* x = db.item_covering(ea);
    ASSERT_NE(x, nullptr) << ea;
    EXPECT_TRUE(x->is_code()) << ea;
    EXPECT_GE(x->ea, start) << ea;
  }
  EXPECT_NE(db.item_at(start), nullptr);
}

TEST_P(Padding, ElsewhereIsAnInstruction) {
  const std::string padding = hex_bytes(GetParam().bytes);
  kernel::database db = test::load_image(test::code_image(hex_bytes("55") + padding + hex_bytes("c3")));
  expect_run_of_items(db, code_start + 1, padding.size());
  EXPECT_NE(db.item_at(static_cast<addr_t>(code_start + 1 + padding.size())), nullptr);
}

TEST_P(Padding, AtAFunctionsStartIsAnInstruction) {
  const std::string padding = hex_bytes(GetParam().bytes);
  kernel::database db = test::load_image(test::code_image(padding + hex_bytes("c3")));
  expect_run_of_items(db, code_start, padding.size());
}

// The function's symbol ends at its return; the gap after it starts with
// the padding, which still follows the return.
TEST_P(Padding, AtTheStartOfTheGapAfterAFunctionIsNoItem) {
  const std::string padding = hex_bytes(GetParam().bytes);
  kernel::database db = test::load_image(test::code_image(hex_bytes("c3") + padding + hex_bytes("55 c3"), 1));
  const auto after = static_cast<addr_t>(code_start + 1 + padding.size());
  EXPECT_EQ(heads(db), (std::vector<addr_t>{code_start, after, after + 1}));
}

// A stripped function that ends in a call that does not return and a
// trap ends with the trap, before the padding up to the function it calls.
TEST(FlowEnd, AStrippedFunctionEndsWithItsTrap) {
  struct ending {
    const char* name;
    const char* code;  // call +8; the end; padding | ret
    addr_t end;
  };
  for (const ending& c : {ending{"ud2", "e8 03 00 00 00 0f 0b cc c3", code_start + 7},
                          ending{"hlt", "e8 03 00 00 00 f4 cc cc c3", code_start + 6}}) {
    SCOPED_TRACE(c.name);
    test::elf_file file = test::x86_code(hex_bytes(c.code));
    file.symbols.clear();
    file.dynamic_symbols = true;
    kernel::database db = test::load_image(file);
    kernel::binary::settle_function_ends(db);  // as the functions command does
    ASSERT_EQ(db.functions.size(), 2u);
    EXPECT_EQ(db.functions[0].start, code_start);
    EXPECT_EQ(db.functions[0].end, c.end);
    EXPECT_EQ(db.functions[1].start, code_start + 8);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, Padding,
    testing::Values(padding_case{"nop", "90"}, padding_case{"nops", "90 90 90"}, padding_case{"int3", "cc cc"},
                    padding_case{"xchg_ax_ax", "66 90"}, padding_case{"nop_modrm", "0f 1f 00"},
                    padding_case{"nop_disp8", "0f 1f 40 00"}, padding_case{"nop_sib", "0f 1f 44 00 00"},
                    padding_case{"nop_word_sib", "66 0f 1f 44 00 00"}, padding_case{"nop_disp32", "0f 1f 80 00 00 00 00"},
                    padding_case{"nop_cs_word", "66 2e 0f 1f 84 00 00 00 00 00"},
                    padding_case{"lea_esi_disp8", "8d 76 00"}, padding_case{"lea_esi_disp32", "8d b6 00 00 00 00"},
                    padding_case{"lea_esi_sib", "8d 74 26 00"}, padding_case{"lea_esi_sib_disp32", "8d b4 26 00 00 00 00"},
                    padding_case{"lea_edi_disp8", "8d 7f 00"}, padding_case{"lea_edi_sib_disp32", "8d bc 27 00 00 00 00"},
                    padding_case{"mov_edi_edi", "8b ff"}, padding_case{"mov_edi_edi_other_encoding", "89 ff"},
                    padding_case{"mov_esi_esi", "89 f6"}, padding_case{"mixed_run", "8b ff cc 90 8d 76 00"}),
    test::case_name{});

// Code at a symbol of any kind starts something of its own: the run of
// padding ends there, inside a function (whose size runs over the symbol)
// and in the gap after one alike.
struct symbol_case {
  const char* name;
  unsigned char type;
  std::size_t function_size;  // 0: all of the code
};

void PrintTo(const symbol_case& c, std::ostream* out) { *out << c.name; }

class PaddingAtASymbol : public testing::TestWithParam<symbol_case> {};

TEST_P(PaddingAtASymbol, EndsTheRun) {
  // ret; nop; nop | thunk: mov edi, edi; nop; ret
  const std::string code = hex_bytes("c3 90 90 8b ff 90 c3");
  test::elf_file file = test::code_image(code, GetParam().function_size);
  file.symbols.push_back({.name = "thunk", .value = code_start + 3, .size = 0, .type = GetParam().type,
                          .binding = STB_LOCAL, .section = 1});
  kernel::database db = test::load_image(file);
  EXPECT_EQ(heads(db), (std::vector<addr_t>{code_start, code_start + 3, code_start + 5, code_start + 6}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, PaddingAtASymbol,
                         testing::Values(symbol_case{"label_inside", STT_NOTYPE, 0},
                                         symbol_case{"data_inside", STT_OBJECT, 0},
                                         symbol_case{"label_in_the_gap", STT_NOTYPE, 1},
                                         symbol_case{"data_in_the_gap", STT_OBJECT, 1},
                                         symbol_case{"function_in_the_gap", STT_FUNC, 1}),
                         test::case_name{});

// A symbol in the middle of a run: what comes before it is padding, what
// comes after it no longer follows a return.
TEST(Padding, ASymbolInsideTheRunEndsIt) {
  test::elf_file file = test::code_image(hex_bytes("c3 90 90 90 90 c3"));
  file.symbols.push_back({.name = "aligned", .value = code_start + 3, .size = 0, .type = STT_NOTYPE,
                          .binding = STB_LOCAL, .section = 1});
  kernel::database db = test::load_image(file);
  EXPECT_EQ(heads(db), (std::vector<addr_t>{code_start, code_start + 3, code_start + 4, code_start + 5}));
}

// Instructions that look like padding but change something.
TEST(Padding, NearMissesAfterAReturnAreInstructions) {
  for (const char* bytes : {"8d 76 01", "89 f7", "8d 34 24", "66 89 ff"}) {
    SCOPED_TRACE(bytes);
    kernel::database db = test::load_image(test::code_image(hex_bytes("c3") + hex_bytes(bytes) + hex_bytes("c3")));
    EXPECT_EQ(heads(db).size(), 3u);
  }
}

// In 64-bit code only a move or lea of the full register leaves it as it
// was; writing its 32-bit half clears the upper half.
TEST(Padding, In64BitCodeOnlyFullRegisterMovesPad) {
  struct mode_case {
    const char* bytes;
    bool padding;
  };
  for (const mode_case& c : {mode_case{"89 c9", false}, mode_case{"8b ff", false}, mode_case{"45 89 c0", false},
                             mode_case{"67 8d 36", false}, mode_case{"48 89 c9", true}, mode_case{"4d 89 c0", true},
                             mode_case{"48 8d 76 00", true}, mode_case{"90", true}}) {
    SCOPED_TRACE(c.bytes);
    test::elf_file file = test::code_image(hex_bytes("c3") + hex_bytes(c.bytes) + hex_bytes("c3"));
    file.wide = true;
    file.machine = EM_X86_64;
    kernel::database db = test::load_image(file);
    EXPECT_EQ(heads(db).size(), c.padding ? 2u : 3u);
  }
}

TEST(Padding, ACallIsNoReturn) {
  kernel::database db = test::load_image(test::code_image(hex_bytes("e8 00 00 00 00 90 c3")));
  EXPECT_EQ(heads(db), (std::vector<addr_t>{code_start, code_start + 5, code_start + 6}));
}

// A function without a size runs to the end of its section; its trailing
// padding is no part of it.
TEST(Padding, TrailingPaddingIsNoPartOfTheFunction) {
  test::elf_file file = test::code_image(hex_bytes("55 5d c3 90 8d 76 00 cc cc"));
  file.symbols[0].size = 0;
  kernel::database db = test::load_image(file);
  ASSERT_EQ(db.functions.size(), 1u);
  EXPECT_EQ(db.functions[0].end, code_start + 9);
  kernel::binary::settle_function_ends(db);
  EXPECT_EQ(db.functions[0].end, code_start + 3);
}

}  // namespace
