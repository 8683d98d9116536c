// main of a stripped program, found as its start-up code at the entry
// point hands it to the C library: the first argument of the call that a
// hlt follows.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/loader/code_fixture.h"
#include "tests/support/case_name.h"

namespace {

using test::code_start;
using test::hex_bytes;

constexpr addr_t main_start = code_start + 0x40;  // xor eax, eax; ret
constexpr addr_t thunk_start = code_start + 0x38;  // mov ebx, [esp]; ret
constexpr std::uint64_t data_start = 0x402000;     // a slot to call through at +0x10, main's slot at +0x18

struct start_up_case {
  const char* name;
  bool wide;
  const char* start_up;  // at the entry point, code_start
  bool finds_main;
};

void PrintTo(const start_up_case& c, std::ostream* out) { *out << c.name; }

// The stripped image: the start-up, a thunk, main, and the data.
test::elf_file program(const start_up_case& c) {
  std::string code = hex_bytes(c.start_up);
  code.resize(thunk_start - code_start, '\xcc');
  code += hex_bytes("8b 1c 24 c3 cc cc cc cc 31 c0 c3");
  test::elf_file file = test::x86_code(code);
  file.symbols.clear();
  file.dynamic_symbols = true;
  if (c.wide) {
    file.wide = true;
    file.machine = EM_X86_64;
  }
  std::string data(0x20, '\0');
  data[0x18] = static_cast<char>(main_start & 0xFF);
  data[0x19] = static_cast<char>((main_start >> 8) & 0xFF);
  data[0x1a] = static_cast<char>((main_start >> 16) & 0xFF);
  file.sections.push_back(test::data_section(".data", data_start, data));
  return file;
}

class StartUpMain : public testing::TestWithParam<start_up_case> {};

TEST_P(StartUpMain, NamesTheFunctionItHandsOver) {
  kernel::database db = test::load_image(program(GetParam()));
  const kernel::function* main = nullptr;
  for (const kernel::function& f : db.functions) {
    if (f.name == "main") main = &f;
  }
  if (!GetParam().finds_main) {
    EXPECT_EQ(main, nullptr);
    return;
  }
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->start, main_start);
  EXPECT_EQ(main->end, main_start + 3);
}

// xor ebp, ebp; mov r9, rdx; pop rsi; mov rdx, rsp; and rsp, -16; push rax;
// push rsp; xor r8d, r8d; xor ecx, ecx; (main into rdi); call [rip+slot]; hlt
#define START_64(rdi) "31 ed 49 89 d1 5e 48 89 e2 48 83 e4 f0 50 54 45 31 c0 31 c9 " rdi " ff 15 ef 0f 00 00 f4"
// xor ebp, ebp; pop esi; mov ecx, esp; and esp, -16; push eax; push esp;
// push edx, then the program counter into ebx and the arguments
#define START_32 "31 ed 5e 89 e1 83 e4 f0 50 54 52 "

INSTANTIATE_TEST_SUITE_P(
    Forms, StartUpMain,
    testing::Values(
        start_up_case{"lea_rip_relative", true, START_64("48 8d 3d 25 00 00 00"), true},
        start_up_case{"mov_immediate", true, START_64("48 c7 c7 40 10 40 00"), true},
        start_up_case{"mov_from_its_slot", true, START_64("48 8b 3d fd 0f 00 00"), true},
        start_up_case{"not_the_first_argument", true, START_64("48 8d 35 25 00 00 00"), false},
        start_up_case{"no_hlt_after_the_call", true,
                      "48 8d 3d 25 00 00 00 ff 15 ef 0f 00 00 c3", false},
        // push 0; push 0; push ecx; push esi; push offset main; call [slot]; hlt
        start_up_case{"push_offset", false, START_32 "6a 00 6a 00 51 56 68 40 10 40 00 ff 15 10 20 40 00 f4", true},
        // call thunk; add ebx, GOT; ...; push [ebx+main slot]; call [ebx+slot]; hlt
        start_up_case{"push_its_slot_through_a_thunk", false,
                      START_32 "e8 28 00 00 00 81 c3 f0 0f 00 00 6a 00 6a 00 51 56 ff b3 18 00 00 00 "
                               "ff 93 10 00 00 00 f4",
                      true},
        // call next; pop ebx; add ebx, GOT; ...; lea eax, [ebx+main]; push eax; call [ebx+slot]; hlt
        start_up_case{"lea_through_call_and_pop", false,
                      START_32 "e8 00 00 00 00 5b 81 c3 f0 0f 00 00 6a 00 6a 00 51 56 8d 83 40 f0 ff ff 50 "
                               "ff 93 10 00 00 00 f4",
                      true},
        start_up_case{"pushed_register_unknown", false, START_32 "6a 00 6a 00 51 56 57 ff 15 10 20 40 00 f4", false}),
    test::case_name{});

// A name the file gives main's address wins.
TEST(StartUpMain, KeepsTheFilesOwnName) {
  test::elf_file file = program({"", true, START_64("48 8d 3d 25 00 00 00"), true});
  file.symbols.push_back(test::function_symbol("app_main", main_start, 0));
  kernel::database db = test::load_image(file);
  bool named = false;
  for (const kernel::function& f : db.functions) {
    EXPECT_NE(f.name, "main");
    named = named || (f.start == main_start && f.name == "app_main");
  }
  EXPECT_TRUE(named);
}

}  // namespace
