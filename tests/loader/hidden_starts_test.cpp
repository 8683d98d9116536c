// The functions of a stripped binary that no symbol, frame table or call
// shows: those whose address data or code holds where a relocation says
// so, those after padding that nothing before reaches, those that jumps
// from other functions enter; each ends with its last reachable code, and
// the case labels of a switch stay its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "loader/noreturn_calls.h"
#include "tests/loader/code_fixture.h"
#include "tests/support/case_name.h"

namespace {

using test::code_start;
using test::hex_bytes;

constexpr addr_t data_start = 0x402000;

struct span {
  addr_t start;  // from code_start
  addr_t end;
  bool operator==(const span&) const = default;
};

void PrintTo(const span& s, std::ostream* out) { *out << std::hex << s.start << ".." << s.end; }

struct hidden_case {
  const char* name;
  const char* code;  // at code_start, the entry
  bool wide = false;
  std::string data;  // at data_start
  std::vector<std::uint32_t> relocated_fields;  // where 32-bit relative relocations lie, in data or code
  std::vector<addr_t> exported;  // functions without a size that stripping keeps, from code_start
  std::vector<span> functions;
};

void PrintTo(const hidden_case& c, std::ostream* out) { *out << c.name; }

std::string le32(std::uint32_t value) {
  std::string bytes;
  for (int i = 0; i < 4; ++i, value >>= 8) bytes += static_cast<char>(value & 0xFF);
  return bytes;
}

test::elf_file stripped_image(const hidden_case& c) {
  test::elf_file file = test::x86_code(hex_bytes(c.code));
  file.symbols.clear();
  for (const addr_t at : c.exported) file.symbols.push_back(test::function_symbol("g", code_start + at, 0));
  file.dynamic_symbols = true;
  file.entry = code_start;
  file.type = ET_DYN;  // lists where its addresses are
  if (c.wide) {
    file.wide = true;
    file.machine = EM_X86_64;
  }
  if (!c.data.empty()) file.sections.push_back(test::data_section(".data", data_start, c.data));
  std::vector<test::elf_relocation> entries;
  for (const std::uint32_t field : c.relocated_fields) {
    entries.push_back({.offset = field, .type = R_386_RELATIVE, .symbol = 0, .addend = 0});
  }
  if (!entries.empty()) file.sections.push_back(test::relocation_section(".rel.dyn", false, entries));
  return file;
}

class HiddenStarts : public testing::TestWithParam<hidden_case> {};

TEST_P(HiddenStarts, AreFoundAndEndWithTheirCode) {
  kernel::database db = test::load_image(stripped_image(GetParam()));
  std::vector<span> found;
  for (const kernel::function& f : db.functions) found.push_back({f.start - code_start, f.end - code_start});
  EXPECT_EQ(found, GetParam().functions);
}

INSTANTIATE_TEST_SUITE_P(
    Stripped, HiddenStarts,
    testing::Values(
        // The entry calls die, which never returns (nothing says so), and
        // a callback follows the call: only a pointer in data shows it.
        // entry: call die | callback: xor eax, eax; ret | die: hlt
        hidden_case{.name = "callback_through_relocated_pointer",
                    .code = "e8 03 00 00 00  31 c0 c3  f4",
                    .wide = false,
                    .data = le32(code_start + 5),
                    .relocated_fields = {data_start},
                    .exported = {},
                    .functions = {{0, 5}, {5, 8}, {8, 9}}},
        // The same value without a relocation, in an image that lists its
        // addresses, is no pointer.
        hidden_case{.name = "unrelocated_value_is_no_pointer",
                    .code = "e8 03 00 00 00  31 c0 c3  f4",
                    .wide = false,
                    .data = le32(code_start + 5),
                    .relocated_fields = {},
                    .exported = {},
                    .functions = {{0, 8}, {8, 9}}},
        // push offset callback (relocated); call die | callback | die
        hidden_case{.name = "pushed_relocated_immediate",
                    .code = "68 0a 10 40 00  e8 03 00 00 00  31 c0 c3  f4",
                    .wide = false,
                    .data = {},
                    .relocated_fields = {code_start + 1},
                    .exported = {},
                    .functions = {{0, 0xa}, {0xa, 0xd}, {0xd, 0xe}}},
        // lea rdi, [rip+callback]; call die | callback | die
        hidden_case{.name = "lea_of_a_callback",
                    .code = "48 8d 3d 05 00 00 00  e8 03 00 00 00  31 c0 c3  f4",
                    .wide = true,
                    .data = {},
                    .relocated_fields = {},
                    .exported = {},
                    .functions = {{0, 0xc}, {0xc, 0xf}, {0xf, 0x10}}},
        // xor eax, eax; ret | int3 padding | mov eax, 1; ret (nothing calls it)
        hidden_case{.name = "function_after_padding",
                    .code = "31 c0 c3  cc cc cc cc cc cc cc cc cc cc cc cc cc  b8 01 00 00 00 c3",
                    .wide = false,
                    .data = {},
                    .relocated_fields = {},
                    .exported = {},
                    .functions = {{0, 3}, {0x10, 0x16}}},
        hidden_case{.name = "function_after_nop_padding",
                    .code = "31 c0 c3  0f 1f 00  0f 1f 80 00 00 00 00  66 90 90  b8 01 00 00 00 c3",
                    .wide = false,
                    .data = {},
                    .relocated_fields = {},
                    .exported = {},
                    .functions = {{0, 3}, {0x10, 0x16}}},
        // test eax, eax; jz L | xor eax, eax; ret | padding | L: mov eax, 1; ret
        hidden_case{.name = "code_after_padding_reached_from_above",
                    .code = "85 c0 74 0c  31 c0 c3  cc cc cc cc cc cc cc cc cc  b8 01 00 00 00 c3",
                    .wide = false,
                    .data = {},
                    .relocated_fields = {},
                    .exported = {},
                    .functions = {{0, 0x16}}},
        // xor ecx, ecx; jmp cond | padding | body: inc ecx | cond: cmp ecx, 10; jl body | ret
        hidden_case{.name = "loop_entered_from_below",
                    .code = "31 c9 eb 0d  cc cc cc cc cc cc cc cc cc cc cc cc  41  83 f9 0a  7c fa  c3",
                    .wide = false,
                    .data = {},
                    .relocated_fields = {},
                    .exported = {},
                    .functions = {{0, 0x17}}},
        // f1: jmp T | padding | f2: jz T; ret | padding | T: mov eax, 1; ret
        // f2's jump alone would make T its own; f1 jumps there as well.
        hidden_case{.name = "tail_shared_by_two_functions",
                    .code = "e9 1b 00 00 00  cc cc cc cc cc cc cc cc cc cc cc  74 0e c3"
                            "  cc cc cc cc cc cc cc cc cc cc cc cc cc  b8 01 00 00 00 c3",
                    .wide = false,
                    .data = {},
                    .relocated_fields = {},
                    .exported = {},
                    .functions = {{0, 5}, {0x10, 0x13}, {0x20, 0x26}}},
        // f1: jmp T | padding | T: xor eax, eax; ret: a tail call to the
        // function that follows, across its alignment.
        hidden_case{.name = "tail_call_to_the_next_function",
                    .code = "e9 0b 00 00 00  cc cc cc cc cc cc cc cc cc cc cc  31 c0 c3",
                    .wide = false,
                    .data = {},
                    .relocated_fields = {},
                    .exported = {},
                    .functions = {{0, 5}, {0x10, 0x13}}},
        // entry: call die | padding | f2: xor eax, eax; ret | padding |
        // die: hlt. die never returns, so the entry ends with its call and
        // nothing reaches f2.
        hidden_case{.name = "call_to_a_function_that_never_returns",
                    .code = "e8 1b 00 00 00  cc cc cc cc cc cc cc cc cc cc cc  31 c0 c3"
                            "  cc cc cc cc cc cc cc cc cc cc cc cc cc  f4",
                    .wide = false,
                    .data = {},
                    .relocated_fields = {},
                    .exported = {},
                    .functions = {{0, 5}, {0x10, 0x13}, {0x20, 0x21}}},
        // entry: call die; xor eax, eax; ret | padding | die: hlt. Code
        // right after the call, with no padding, is the caller's: its
        // compiler took the call to return.
        hidden_case{.name = "code_right_after_a_call_that_never_returns",
                    .code = "e8 0b 00 00 00  31 c0 c3  cc cc cc cc cc cc cc cc  f4",
                    .wide = false,
                    .data = {},
                    .relocated_fields = {},
                    .exported = {},
                    .functions = {{0, 8}, {0x10, 0x11}}},
        // entry: test eax, eax; jnz part; jz block; ret | padding | g (an
        // export): xor eax, eax; ret | padding | part: mov eax, 1; ud2 |
        // block: xor eax, eax; ud2. The entry's split part lies past g;
        // its block after the ud2, unpadded and with no prologue, is the
        // part's, though only the entry jumps there.
        hidden_case{.name = "block_of_a_split_part",
                    .code = "85 c0  0f 85 18 00 00 00  0f 84 19 00 00 00  c3  cc  31 c0 c3"
                            "  cc cc cc cc cc cc cc cc cc cc cc cc cc  b8 01 00 00 00 0f 0b  31 c0 0f 0b",
                    .wide = false,
                    .data = {},
                    .relocated_fields = {},
                    .exported = {0x10},
                    .functions = {{0, 0xf}, {0x10, 0x13}, {0x20, 0x2b}}},
        // entry: jmp g | f2: xor eax, eax; ret | padding | g (an export):
        // ret. After a tail call to a known function, code with no padding
        // and no prologue still starts one.
        hidden_case{.name = "function_right_after_a_tail_call",
                    .code = "e9 1b 00 00 00  31 c0 c3  cc cc cc cc cc cc cc cc"
                            "  cc cc cc cc cc cc cc cc cc cc cc cc cc cc cc cc  c3",
                    .wide = false,
                    .data = {},
                    .relocated_fields = {},
                    .exported = {0x20},
                    .functions = {{0, 5}, {5, 8}, {0x20, 0x21}}},
        // jmp [table + eax*4] | padding | case 0 | padding | case 1, the
        // table's entries relocated: the cases are the switch's own.
        hidden_case{.name = "cases_of_an_absolute_jump_table",
                    .code = "ff 24 85 00 20 40 00  cc cc cc cc cc cc cc cc cc  31 c0 c3"
                            "  cc cc cc cc cc cc cc cc cc cc cc cc cc  b8 01 00 00 00 c3",
                    .wide = false,
                    .data = le32(code_start + 0x10) + le32(code_start + 0x20),
                    .relocated_fields = {data_start, data_start + 4},
                    .exported = {},
                    .functions = {{0, 0x26}}},
        // lea rcx, [rip+table]; movsxd rax, [rcx+rax*4]; add rax, rcx;
        // jmp rax | case 0 | padding | case 1; entries from the table.
        hidden_case{.name = "cases_of_a_relative_jump_table",
                    .code = "48 8d 0d f9 0f 00 00  48 63 04 81  48 01 c8  ff e0  31 c0 c3"
                            "  cc cc cc cc cc cc cc cc cc cc cc cc cc  b8 01 00 00 00 c3",
                    .wide = true,
                    .data = le32(0xFFFFF010) + le32(0xFFFFF020),
                    .relocated_fields = {},
                    .exported = {},
                    .functions = {{0, 0x26}}}),
    test::case_name{});

// push offset callback; call die | callback | die: where the file lists
// no addresses, any pushed value that points into code may be one; where
// it lists them, only a relocated one is.
TEST(HiddenStarts, AnImmediateIsAnAddressAsTheFileSays) {
  const hidden_case pushed{.name = "pushed",
                           .code = "68 0a 10 40 00  e8 03 00 00 00  31 c0 c3  f4",
                           .wide = false,
                           .data = {},
                           .relocated_fields = {},
                           .exported = {},
                           .functions = {}};
  const auto spans_of = [](const test::elf_file& file) {
    kernel::database db = test::load_image(file);
    std::vector<span> found;
    for (const kernel::function& f : db.functions) found.push_back({f.start - code_start, f.end - code_start});
    return found;
  };
  test::elf_file unlisted = stripped_image(pushed);
  unlisted.type = ET_EXEC;
  EXPECT_EQ(spans_of(unlisted), (std::vector<span>{{0, 0xa}, {0xa, 0xd}, {0xd, 0xe}}));
  EXPECT_EQ(spans_of(stripped_image(pushed)), (std::vector<span>{{0, 0xd}, {0xd, 0xe}}));
}

TEST(NeverReturns, KnowsTheRuntimesExits) {
  struct name_case {
    const char* name;
    bool never_returns;
  };
  const name_case cases[] = {
      {"exit", true},       {"_exit", true},        {"exit@GLIBC_2.2.5", true}, {"__stack_chk_fail", true},
      {"abort", true},      {"ExitProcess", true},  {"_ZSt20__throw_length_errorPKc", true},
      {"_Unwind_Resume", true}, {"_cexit", false},  {"printf", false},          {"exit_group_helper", false},
      {"", false},
  };
  for (const name_case& c : cases) EXPECT_EQ(kernel::binary::never_returns(c.name), c.never_returns) << c.name;
}

}  // namespace
