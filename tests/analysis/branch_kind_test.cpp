// How a mnemonic and a target classify an item for block discovery.
#include <gtest/gtest.h>

#include <string_view>

#include "analysis/branch_kind.h"

namespace {

struct branch_case {
  std::string_view mnemonic;
  addr_t target;
  branch_kind kind;
};

// The first three letters decide between the two kinds of jump, and case is ignored after the
// leading j: jMP and jmpf count as jmp, while jm is too short and is conditional. Target 0 is an
// ordinary address, so jecxz to 0 is a jump; NO_ADDR means no target.
TEST(branch_kind, jumps_need_a_target_and_a_lowercase_j) {
  const branch_case cases[] = {
      {"jmp", 0x10, branch_kind::unconditional_jump},
      {"jMP", 0x10, branch_kind::unconditional_jump},
      {"jmpf", 0x10, branch_kind::unconditional_jump},
      {"jz", 0x10, branch_kind::conditional_jump},
      {"j", 0x10, branch_kind::conditional_jump},
      {"jm", 0x10, branch_kind::conditional_jump},
      {"jecxz", 0, branch_kind::conditional_jump},
      {"jmp", NO_ADDR, branch_kind::none},
      {"jz", NO_ADDR, branch_kind::none},
      {"JMP", 0x10, branch_kind::none},
      {"Jz", 0x10, branch_kind::none},
      {"loop", 0x10, branch_kind::none},
      {"call", 0x10, branch_kind::none},
      {"", 0x10, branch_kind::none},
  };
  for (const branch_case& c : cases) {
    EXPECT_EQ(classify_branch(c.mnemonic, c.target), c.kind) << c.mnemonic << " " << c.target;
  }
}

// The three letters must open the mnemonic, so iret is no return although it contains ret.
TEST(branch_kind, returns_ignore_case_over_three_letters) {
  for (std::string_view mnemonic : {"ret", "retn", "retf", "RETN", "rEt"}) {
    EXPECT_TRUE(is_return(mnemonic)) << mnemonic;
  }
  for (std::string_view mnemonic : {"re", "", "iret", "jret", "rte"}) {
    EXPECT_FALSE(is_return(mnemonic)) << mnemonic;
  }
}

}  // namespace
