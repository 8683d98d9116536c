// An .eh_frame in the forms compilers write is read without LLVM, and
// gives the ranges LLVM gives; anything else is left to LLVM, so that a
// damaged table reads as LLVM reads it.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "loader/eh_frame_entries.h"
#include "loader/frame_ranges.h"
#include "loader/quick_frame_ranges.h"
#include "tests/loader/code_fixture.h"

namespace {

using kernel::binary::code_range;
using test::hex_bytes;

constexpr std::uint64_t TABLE_ADDRESS = 0x7000;

void put32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i) & 0xff);
}

// A little-endian table, entry by entry, each body given in hexadecimal.
struct table_builder {
  std::string bytes;
  std::size_t last_common = 0;

  // A CIE: version, augmentation and the rest of its body after them.
  void common(const std::string& body) {
    last_common = bytes.size();
    std::string entry;
    put32(entry, 0);
    entry += hex_bytes(body);
    put32(bytes, static_cast<std::uint32_t>(entry.size()));
    bytes += entry;
  }
  // An FDE of the last CIE: its start as a 4-byte offset from its own
  // field, then the rest of its body.
  void description(std::uint64_t start, const std::string& rest) {
    const std::size_t at = bytes.size();
    std::string entry;
    put32(entry, static_cast<std::uint32_t>(at + 4 - last_common));
    put32(entry, static_cast<std::uint32_t>(start - (TABLE_ADDRESS + at + 8)));
    entry += hex_bytes(rest);
    put32(bytes, static_cast<std::uint32_t>(entry.size()));
    bytes += entry;
  }
  // An FDE whose body after the CIE pointer is given whole.
  void raw_description(const std::string& body) {
    const std::size_t at = bytes.size();
    std::string entry;
    put32(entry, static_cast<std::uint32_t>(at + 4 - last_common));
    entry += hex_bytes(body);
    put32(bytes, static_cast<std::uint32_t>(entry.size()));
    bytes += entry;
  }
};

// Version 1, "zR", code alignment 1, data alignment -8, return column 16,
// FDE pointers pc-relative and 4 bytes signed; def_cfa rsp+8, offset of
// the return address.
constexpr const char* PLAIN_COMMON = "01 7a 52 00 01 78 10 01 1b 0c 07 08 90 01";

std::optional<std::vector<code_range>> quick(const std::string& bytes, std::uint8_t address_size = 8) {
  const kernel::binary::frame_table table{.bytes = bytes, .address = TABLE_ADDRESS, .eh = true};
  const auto entries = kernel::binary::plain_entries(bytes, true);
  if (!entries) {
    ADD_FAILURE() << "the table is not plain";
    return std::nullopt;
  }
  return kernel::binary::quick_frame_ranges(table, *entries, true, address_size);
}

kernel::binary::frame_ranges_result by_llvm(const std::string& bytes, std::uint8_t address_size = 8) {
  const kernel::binary::frame_table table{.bytes = bytes, .address = TABLE_ADDRESS, .eh = true};
  return kernel::binary::read_whole_frame_ranges(table, llvm::Triple::x86_64, true, address_size);
}

bool same(const std::vector<code_range>& a, const std::vector<code_range>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const code_range& x, const code_range& y) { return x.start == y.start && x.size == y.size; });
}

struct form_case {
  const char* name;
  const char* common;       // the CIE's body after its id
  const char* description;  // the FDE's body after its start
};

void PrintTo(const form_case& c, std::ostream* out) { *out << c.name; }

class QuickFrameRanges : public testing::TestWithParam<form_case> {};

// Each form compilers write, read here, gives what LLVM reads.
TEST_P(QuickFrameRanges, ReadTheFormsCompilersWriteAsLLVMDoes) {
  table_builder table;
  table.common(GetParam().common);
  table.description(0x100000, GetParam().description);
  table.description(0x100040, GetParam().description);
  const kernel::binary::frame_ranges_result expected = by_llvm(table.bytes);
  ASSERT_EQ(expected.error, "");
  ASSERT_EQ(expected.ranges.size(), 2u);
  const std::optional<std::vector<code_range>> read = quick(table.bytes);
  ASSERT_TRUE(read) << "left to LLVM";
  EXPECT_TRUE(same(*read, expected.ranges));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, QuickFrameRanges,
    testing::Values(
        form_case{"plain", PLAIN_COMMON, "20 00 00 00 00 41 0e 10 86 02 43 0d 06"},
        // personality through the GOT, LSDA and pointers pc-relative
        form_case{"personality_and_lsda", "01 7a 50 4c 52 00 01 78 10 07 9b 10 00 00 00 1b 1b 0c 07 08 90 01",
                  "20 00 00 00 04 00 00 00 00 41 0e 10"},
        form_case{"signal_frame", "01 7a 52 53 00 01 78 10 01 1b 0c 07 08", "20 00 00 00 00"},
        form_case{"version_3", "03 7a 52 00 01 78 10 01 1b 0c 07 08", "20 00 00 00 00 0a 0b"},
        form_case{"every_instruction",
                  PLAIN_COMMON,
                  "20 00 00 00 00 "
                  "00 0a 0b 42 c3 86 02 02 10 03 00 01 04 00 00 01 00 "    // nop, states, primaries, advances
                  "05 03 04 06 03 07 04 08 05 09 01 02 0c 07 08 0d 06 "  // extended, register, def_cfa
                  "0e 10 0f 02 77 08 10 03 02 77 10 11 03 7c 12 07 7e "  // expressions, signed forms
                  "13 7e 14 03 02 15 03 7c 16 03 01 30 2e 10"},            // val forms, args_size
        form_case{"long_leb128", PLAIN_COMMON, "20 00 00 00 00 0e 80 80 80 80 80 80 80 80 01"}),
    [](const testing::TestParamInfo<form_case>& param) { return std::string(param.param.name); });

// Forms compilers do not write are left to LLVM, whatever it makes of them.
TEST(QuickFrameRanges, LeaveOtherFormsToLLVM) {
  const struct {
    const char* name;
    const char* common;
    const char* description;
  } cases[] = {
      {"set_loc", PLAIN_COMMON, "20 00 00 00 00 01 00 00 10 00 00 00 00 00"},
      {"window_save", PLAIN_COMMON, "20 00 00 00 00 2d"},
      {"unknown_opcode", PLAIN_COMMON, "20 00 00 00 00 3f"},
      {"instruction_past_the_end", PLAIN_COMMON, "20 00 00 00 00 0e"},
      {"block_past_the_end", PLAIN_COMMON, "20 00 00 00 00 0f 05 01"},
      {"ten_byte_leb128", PLAIN_COMMON, "20 00 00 00 00 0e 80 80 80 80 80 80 80 80 80 01"},
      {"version_2", "02 7a 52 00 01 78 10 01 1b", "20 00 00 00 00"},
      {"no_z", "01 52 00 01 78 10 1b", "20 00 00 00 00"},
      {"unknown_letter", "01 7a 42 00 01 78 10 00", "20 00 00 00 00"},
      {"repeated_letter", "01 7a 52 52 00 01 78 10 02 1b 1b", "20 00 00 00 00"},
      {"data_relative", "01 7a 52 00 01 78 10 01 3b", "20 00 00 00 00"},
      {"leb128_pointers", "01 7a 52 00 01 78 10 01 11", "20 00 00 00 00"},
      {"indirect_pointers", "01 7a 52 00 01 78 10 01 9b", "20 00 00 00 00"},
      {"augmentation_data_short", "01 7a 52 00 01 78 10 02 1b", "20 00 00 00 00"},
      {"fde_augmentation_long", PLAIN_COMMON, "20 00 00 00 02 00"},
      {"no_string_end", "01 7a 52", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    table_builder table;
    table.common(c.common);
    table.description(0x100000, c.description);
    EXPECT_FALSE(quick(table.bytes));
  }
}

// Bytes of a plain table changed one to three at a time, over and over:
// wherever the table is still read here, LLVM reads it alike and finds
// nothing wrong with it; and through the reading that picks the way,
// every change reads as LLVM reads it.
TEST(QuickFrameRanges, ChangedBytesReadAsLLVMReadsThem) {
  table_builder table;
  table.common("01 7a 50 4c 52 00 01 78 10 07 9b 10 00 00 00 1b 1b 0c 07 08 90 01");
  table.description(0x100000, "20 00 00 00 04 00 00 00 00 41 0e 10 86 02 43 0d 06 0f 02 77 08");
  table.common("01 7a 52 53 00 01 78 10 01 1b 0c 07 08");
  table.description(0x100040, "30 00 00 00 00 2e 10 13 7e 10 03 02 77 10");
  table.description(0x100080, "18 00 00 00 00 05 03 04 00 00");
  const std::string plain = table.bytes;
  std::uint32_t state = 2024;
  const auto next = [&state](std::uint32_t below) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % below;
  };
  std::size_t read_here = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string bytes = plain;
    const std::uint32_t changes = 1 + next(3);
    for (std::uint32_t i = 0; i < changes; ++i) {
      bytes[next(static_cast<std::uint32_t>(bytes.size()))] = static_cast<char>(next(256));
    }
    SCOPED_TRACE(testing::Message() << "round " << round);
    const kernel::binary::frame_ranges_result expected = by_llvm(bytes);
    const kernel::binary::frame_table as_table{.bytes = bytes, .address = TABLE_ADDRESS, .eh = true};
    const kernel::binary::frame_ranges_result read = kernel::binary::read_frame_ranges(as_table, llvm::Triple::x86_64, true, 8);
    ASSERT_EQ(read.error, expected.error);
    ASSERT_TRUE(same(read.ranges, expected.ranges));
    const auto entries = kernel::binary::plain_entries(bytes, true);
    if (!entries) continue;
    if (const auto quick_read = kernel::binary::quick_frame_ranges(as_table, *entries, true, 8)) {
      ++read_here;
      ASSERT_EQ(expected.error, "");
      ASSERT_TRUE(same(*quick_read, expected.ranges));
    }
  }
  EXPECT_GT(read_here, 500u) << "many changes leave a table read here";
}

// 32-bit code: absolute pointers of the address size, as older compilers
// write them.
TEST(QuickFrameRanges, ReadAbsolutePointersOfTheAddressSize) {
  table_builder table;
  table.common("01 00 01 7c 08 0c 04 04 88 01");
  table.raw_description("00 00 10 00 20 00 00 00 41 0e 08");
  const kernel::binary::frame_ranges_result expected = by_llvm(table.bytes, 4);
  ASSERT_EQ(expected.error, "");
  const std::optional<std::vector<code_range>> read = quick(table.bytes, 4);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ(read->front().start, 0x100000u);
  EXPECT_EQ(read->front().size, 0x20u);
  EXPECT_TRUE(same(*read, expected.ranges));
}

}  // namespace
