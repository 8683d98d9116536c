// Where an x86-64 PE function's unwind information says its code begins:
// inside a frame (a part moved out of a function) or not.
#include <gtest/gtest.h>

#include <ostream>

#include "loader/pe_unwind.h"
#include "tests/loader/code_fixture.h"
#include "tests/support/case_name.h"

namespace {

struct unwind_case {
  const char* name;
  const char* info;  // header (version and flags, prologue size, code count, frame register), then codes
  bool inside;
};

void PrintTo(const unwind_case& c, std::ostream* out) { *out << c.name; }

class UnwindFrame : public testing::TestWithParam<unwind_case> {};

TEST_P(UnwindFrame, TellsAPartFromAFunction) {
  EXPECT_EQ(kernel::binary::unwind_begins_inside_frame(test::hex_bytes(GetParam().info)), GetParam().inside);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnwindFrame,
    testing::Values(unwind_case{"leaf_function", "01 00 00 00", false},
                    // sub rsp, 40 after its four bytes
                    unwind_case{"function_with_a_prologue", "01 04 01 00 04 42", false},
                    // push rbx (1 byte), then sub rsp, 0x1000 (ALLOC_LARGE, a slot more)
                    unwind_case{"large_frame", "01 08 03 00 08 01 00 02 01 30", false},
                    // the frame of 40 bytes stands at the first byte
                    unwind_case{"part_inside_a_frame", "01 00 01 00 00 42", true},
                    unwind_case{"chained_to_its_function", "21 00 00 00", true},
                    unwind_case{"operation_not_read_here", "01 00 01 00 00 0b", false},
                    unwind_case{"codes_cut_short", "01 00 02 00 00 42", false},
                    unwind_case{"header_cut_short", "01 00", false}),
    test::case_name{});

}  // namespace
