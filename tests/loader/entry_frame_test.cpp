// The frame an entry's code begins in: the one a call leaves, one inside a
// function's frame (a part moved out of it), or one the instructions read
// here cannot tell.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "loader/entry_frame.h"
#include "tests/loader/code_fixture.h"
#include "tests/support/case_name.h"

namespace {

using kernel::binary::entry_frame;
using test::hex_bytes;

// def_cfa rsp+8; offset rip at cfa-8 (as gcc's CIEs for x86-64 say)
const char* const X86_64_COMMON = "0c 07 08 90 01";
// def_cfa esp+4; offset eip at cfa-4
const char* const I386_COMMON = "0c 04 04 88 01";

// One pair of instruction strings in hex: `common` holds the CIE's, which apply first, and `own`
// those of the FDE, which build on them.
struct frame_case {
  const char* name;
  bool wide;  // x86-64, else i386
  const char* common;
  const char* own;
  entry_frame expected;
};

// GoogleTest finds this by argument type and shows the case's name in messages instead of the
// struct's raw bytes.
void PrintTo(const frame_case& c, std::ostream* out) { *out << c.name; }

class EntryFrame : public testing::TestWithParam<frame_case> {};

TEST_P(EntryFrame, IsReadFromTheRulesBeforeTheFirstAdvance) {
  const frame_case& c = GetParam();
  // Columns 16 and 8 are the return address in the DWARF numbering of each machine. Saved offsets
  // are multiplied by the data alignment: "90 01" puts column 16 at 1 * -8, cfa-8, and "88 01"
  // puts column 8 at cfa-4.
  const kernel::binary::frame_rules_context context =
      c.wide ? kernel::binary::frame_rules_context{.address_size = 8, .return_column = 16, .data_alignment = -8}
             : kernel::binary::frame_rules_context{.address_size = 4, .return_column = 8, .data_alignment = -4};
  EXPECT_EQ(kernel::binary::frame_at_entry(hex_bytes(c.common), hex_bytes(c.own), context), c.expected);
}

// What counts is the frame before any advance. "0e 10" sets the offset to 16, so the return
// address is at rsp+8 rather than at rsp: inside. In "41 0e 10" the 41 advances first, so the same
// change comes too late to matter: call. "13 7e" reaches 16 as -2 * -8. The case
// i386_frame_on_another_register reads the x86-64 rules as i386, where register 7 is not esp.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntryFrame,
    testing::Values(
        frame_case{"function", true, X86_64_COMMON, "", entry_frame::call},
        frame_case{"function_padded_with_nops", true, X86_64_COMMON, "00 00 00", entry_frame::call},
        frame_case{"frame_grows_after_the_first_instruction", true, X86_64_COMMON, "41 0e 10 86 02",
                   entry_frame::call},
        frame_case{"part_below_a_pushed_register", true, X86_64_COMMON, "0e 10 83 02", entry_frame::inside},
        frame_case{"part_below_a_frame_pointer", true, X86_64_COMMON, "0c 06 10 86 02", entry_frame::inside},
        frame_case{"part_after_a_longer_advance", true, X86_64_COMMON, "0e 30 02 05 0e 08", entry_frame::inside},
        frame_case{"factored_offset", true, X86_64_COMMON, "13 7e", entry_frame::inside},
        frame_case{"register_saved_and_restored", true, X86_64_COMMON, "83 02 c3", entry_frame::call},
        frame_case{"register_undefined_again", true, X86_64_COMMON, "05 03 02 07 03", entry_frame::call},
        frame_case{"i386_function", false, I386_COMMON, "", entry_frame::call},
        frame_case{"i386_part", false, I386_COMMON, "0e 08", entry_frame::inside},
        frame_case{"i386_frame_on_another_register", false, X86_64_COMMON, "", entry_frame::inside},
        frame_case{"no_frame_given", true, "90 01", "", entry_frame::unknown},
        frame_case{"offset_before_any_frame", true, "", "0e 10", entry_frame::unknown},
        frame_case{"frame_by_expression", true, X86_64_COMMON, "0f 02 77 08", entry_frame::unknown},
        frame_case{"remembered_state", true, X86_64_COMMON, "0a 0e 10", entry_frame::unknown},
        frame_case{"advance_in_the_common_rules", true, "0c 07 08 41 0e 10", "", entry_frame::unknown},
        frame_case{"cut_short", true, X86_64_COMMON, "0e", entry_frame::unknown}),
    test::case_name{});

}  // namespace
