// A stripped binary's functions come from its entry point and dynamic
// symbols and the direct calls and tail jumps found from them; a branch
// into the middle of a function whose symbol gives its size starts none.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/loader/code_fixture.h"
#include "tests/support/case_name.h"

namespace {

using test::code_start;
using test::hex_bytes;

struct branch_case {
  const char* name;
  const char* entry_code;  // at code_start + 0x10, to code_start + 3
};

void PrintTo(const branch_case& c, std::ostream* out) { *out << c.name; }

class BranchIntoASizedFunction : public testing::TestWithParam<branch_case> {};

TEST_P(BranchIntoASizedFunction, StartsNoFunction) {
  // f: push ebp; mov ebp, esp | xor eax, eax; pop ebp; ret; int3 ...
  std::string code = hex_bytes("55 89 e5 31 c0 5d c3");
  code.resize(0x10, '\xcc');
  code += hex_bytes(GetParam().entry_code);
  test::elf_file file = test::x86_code(code);
  file.symbols[0].size = 0x10;
  file.dynamic_symbols = true;
  file.entry = code_start + 0x10;
  kernel::database db = test::load_image(file);
  struct span {
    addr_t start;
    addr_t end;
    bool operator==(const span&) const = default;
  };
  std::vector<span> found;
  for (const kernel::function& f : db.functions) found.push_back({f.start, f.end});
  const auto end = static_cast<addr_t>(code_start + code.size());
  EXPECT_EQ(found, (std::vector<span>{{code_start, code_start + 0x10}, {code_start + 0x10, end}}));
  ASSERT_FALSE(db.functions.empty());
  EXPECT_EQ(db.functions[0].name, "f");
}

INSTANTIATE_TEST_SUITE_P(Branches, BranchIntoASizedFunction,
                         testing::Values(branch_case{"tail_jump", "e9 ee ff ff ff"},
                                         branch_case{"call", "e8 ee ff ff ff c3"}),
                         test::case_name{});

// Without a size the target does start a function of its own.
TEST(StrippedFunctions, ACallIntoAFunctionWithoutASizeStartsOne) {
  std::string code = hex_bytes("55 89 e5 31 c0 5d c3");
  code.resize(0x10, '\xcc');
  code += hex_bytes("e8 ee ff ff ff c3");
  test::elf_file file = test::x86_code(code);
  file.symbols[0].size = 0;
  file.dynamic_symbols = true;
  file.entry = code_start + 0x10;
  kernel::database db = test::load_image(file);
  ASSERT_EQ(db.functions.size(), 3u);
  EXPECT_EQ(db.functions[0].end, code_start + 3);
  EXPECT_EQ(db.functions[1].start, code_start + 3);
  EXPECT_EQ(db.functions[1].name, "sub_401003");
}

}  // namespace
