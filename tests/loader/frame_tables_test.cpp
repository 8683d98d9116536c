// A plain .eh_frame is read without LLVM, in memory near the table's
// size: the ranges are those LLVM reads, and a table that is not plain, or
// that LLVM refuses, gives what LLVM's reading of it gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "loader/frame_ranges.h"
#include "common/hex_text.h"
#include "tests/loader/allocations.h"

namespace {

constexpr std::uint64_t TABLE_ADDRESS = 0x7000;
constexpr std::uint64_t CODE_ADDRESS = 0x100000;

void put32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i) & 0xff);
}

// Builds a little-endian .eh_frame of 64-bit code entry by entry.
struct table_builder {
  std::string bytes;

  // A CIE whose FDEs give their addresses relative to themselves; its offset.
  std::size_t common(const std::string& augmentation = "zR") {
    const std::size_t at = bytes.size();
    std::string body;
    put32(body, 0);  // a CIE
    body += '\x01';  // version
    body += augmentation;
    body += '\0';
    body += "\x01\x78\x10";  // code and data alignment, return address column
    body += "\x01\x1b";      // augmentation data: FDE pointers pc-relative, 4 bytes signed
    body += "\x0c\x07\x08\x90\x01";  // def_cfa rsp+8; offset of the return address
    put32(bytes, static_cast<std::uint32_t>(body.size()));
    bytes += body;
    return at;
  }

  // An FDE of [start, start + size) for the CIE at `common_at`.
  void description(std::size_t common_at, std::uint64_t start, std::uint32_t size) {
    const std::size_t at = bytes.size();
    std::string body;
    put32(body, static_cast<std::uint32_t>(at + 4 - common_at));
    const std::uint64_t field = TABLE_ADDRESS + at + 8;
    put32(body, static_cast<std::uint32_t>(start - field));
    put32(body, size);
    body += '\0';  // no augmentation data
    body += "\x41\x0e\x10\x86\x02\x43\x0d\x06\x02\x20\x0c\x07\x08";
    put32(bytes, static_cast<std::uint32_t>(body.size()));
    bytes += body;
  }

  void terminator() { put32(bytes, 0); }
};

kernel::binary::frame_table table_of(const std::string& bytes) {
  return {.bytes = bytes, .address = TABLE_ADDRESS, .eh = true};
}

kernel::binary::frame_ranges_result read_whole(const std::string& bytes) {
  return kernel::binary::read_whole_frame_ranges(table_of(bytes), llvm::Triple::x86_64, true, 8);
}

kernel::binary::frame_ranges_result read(const std::string& bytes) {
  return kernel::binary::read_frame_ranges(table_of(bytes), llvm::Triple::x86_64, true, 8);
}

std::string plain_table(std::size_t descriptions) {
  table_builder table;
  const std::size_t common = table.common();
  for (std::size_t i = 0; i < descriptions; ++i) {
    table.description(common, CODE_ADDRESS + 0x20 * i, 0x10 + static_cast<std::uint32_t>(i % 16));
  }
  table.terminator();
  return table.bytes;
}

struct table_case {
  const char* name;
  std::string bytes;
};

std::vector<table_case> table_cases() {
  std::vector<table_case> cases;
  cases.push_back({"plain", plain_table(1500)});
  {
    // FDEs of two CIEs in turn, the second a signal trampoline's.
    table_builder table;
    const std::size_t first = table.common();
    for (std::size_t i = 0; i < 700; ++i) table.description(first, CODE_ADDRESS + 0x20 * i, 0x10);
    const std::size_t second = table.common("zRS");
    for (std::size_t i = 0; i < 1400; ++i) {
      table.description(i % 2 == 0 ? first : second, CODE_ADDRESS + 0x100000 + 0x20 * i, 0x18);
    }
    table.terminator();
    cases.push_back({"two CIEs", table.bytes});
  }
  {
    // A CIE LLVM refuses, after many good entries.
    table_builder table;
    const std::size_t first = table.common();
    for (std::size_t i = 0; i < 600; ++i) table.description(first, CODE_ADDRESS + 0x20 * i, 0x10);
    table.common("zQ");
    table.terminator();
    cases.push_back({"refused CIE", table.bytes});
  }
  {
    // An FDE whose CIE pointer leads past the table's start.
    table_builder table;
    const std::size_t first = table.common();
    table.description(first, CODE_ADDRESS, 0x10);
    table.description(first + 0x1000, CODE_ADDRESS + 0x20, 0x10);
    cases.push_back({"missing CIE", table.bytes});
  }
  // The first table's terminator ends what LLVM reads.
  cases.push_back({"terminator in the middle", plain_table(20) + plain_table(20)});
  {
    std::string bytes = plain_table(20);
    bytes.resize(bytes.size() - 9);  // the last FDE cut short, no terminator
    cases.push_back({"cut short", bytes});
  }
  cases.push_back({"empty", ""});
  {
    // A CIE whose augmentation data it has no room for: LLVM reads its
    // length and its R on into the terminator, and refuses the table.
    std::string bytes;
    put32(bytes, 0x14);
    put32(bytes, 0);
    bytes += std::string("\x01zR\0\xff\xff\xff\xff\x1b\xff\xfe\xff\xff\xef\0\0", 16);
    put32(bytes, 0);
    cases.push_back({"augmentation past the end", bytes});
  }
  return cases;
}

bool same(const kernel::binary::code_range& a, const kernel::binary::code_range& b) {
  return a.start == b.start && a.size == b.size;
}

bool same(const std::vector<kernel::binary::code_range>& a, const std::vector<kernel::binary::code_range>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const auto& x, const auto& y) { return same(x, y); });
}

TEST(FrameTables, GiveWhatReadingTheWholeTableGives) {
  for (const table_case& c : table_cases()) {
    SCOPED_TRACE(c.name);
    const kernel::binary::frame_ranges_result expected = read_whole(c.bytes);
    const kernel::binary::frame_ranges_result read_back = read(c.bytes);
    EXPECT_EQ(read_back.error, expected.error);
    EXPECT_TRUE(same(read_back.ranges, expected.ranges)) << read_back.ranges.size() << " ranges, not " << expected.ranges.size();
  }
}

TEST(FrameTables, TheTwoCIEsTableHasItsRanges) {
  const kernel::binary::frame_ranges_result read_back = read(table_cases()[1].bytes);
  ASSERT_EQ(read_back.error, "");
  ASSERT_EQ(read_back.ranges.size(), 2100u);
  EXPECT_TRUE(same(read_back.ranges[0], {.start = CODE_ADDRESS, .size = 0x10}));
  // The second CIE's entries start a byte into their range.
  EXPECT_TRUE(same(read_back.ranges[701], {.start = CODE_ADDRESS + 0x100000 + 0x20 + 1, .size = 0x17}));
}

// LLVM finds an FDE's CIE in a hash map keyed by the offset the pointer
// gives; a pointer that leads one or two bytes past its own field gives a
// key such a map keeps for itself, and must read as a missing CIE, like
// any other pointer that leads nowhere, after the entries before it.
TEST(FrameTables, ACIEPointerJustPastItsFieldIsAMissingCIE) {
  for (const std::uint32_t past : {1u, 2u, 3u}) {
    SCOPED_TRACE(past);
    table_builder table;
    const std::size_t common = table.common();
    table.description(common, CODE_ADDRESS, 0x10);
    const std::size_t bad = table.bytes.size();
    // description() writes the pointer as its field's offset less the
    // CIE's: past that field by `past`.
    table.description(static_cast<std::size_t>(0) - past, CODE_ADDRESS + 0x20, 0x10);
    table.terminator();
    for (const auto& read_back : {read(table.bytes), read_whole(table.bytes)}) {
      EXPECT_EQ(read_back.error, "parsing FDE data at " + kernel::hex_number(bad) + " failed due to missing CIE");
      EXPECT_TRUE(read_back.ranges.empty());
    }
  }
}

TEST(FrameTables, MemoryStaysNearTheTablesSize) {
  const std::string bytes = plain_table(20000);
  const test::peak_allocation peak;
  const kernel::binary::frame_ranges_result read_back = read(bytes);
  const std::size_t most = peak.bytes();
  ASSERT_EQ(read_back.ranges.size(), 20000u);
  RecordProperty("peak_bytes", std::to_string(most));
  // The ranges take 16 bytes an entry (the table 30); LLVM's parse takes
  // 30 times the table.
  EXPECT_LE(most, 6 * bytes.size()) << "table of " << bytes.size() << " bytes";
}

// From version 4 on a CIE gives the size of the addresses after it. LLVM
// reads one of a size other than 1, 2, 4 or 8 bytes nowhere (a set_loc
// there was a crash): the table is refused at that CIE, after the entries
// before it, in an .eh_frame (after a good CIE and FDE) as in a
// .debug_frame (alone).
TEST(FrameTables, ACIEOfAnAddressSizeLLVMCannotReadIsRefused) {
  for (const int address_size : {0, 3, 5, 16}) {
    for (const bool eh : {true, false}) {
      SCOPED_TRACE(testing::Message() << address_size << (eh ? " in .eh_frame" : " in .debug_frame"));
      table_builder table;
      if (eh) table.description(table.common(), CODE_ADDRESS, 0x10);
      const std::size_t bad = table.bytes.size();
      std::string body;
      put32(body, eh ? 0 : 0xffffffff);                    // a CIE
      body += std::string("\x04\0", 2);                    // version 4, no augmentation
      body += static_cast<char>(address_size);
      body += std::string("\0\x01\x78\x10", 4);            // segment size, alignments, return column
      body += std::string("\x01\0\0\x10\0\0\0\0\0\0", 10);  // set_loc
      put32(table.bytes, static_cast<std::uint32_t>(body.size()));
      table.bytes += body;
      if (eh) table.terminator();
      const kernel::binary::frame_table as_table{.bytes = table.bytes, .address = TABLE_ADDRESS, .eh = eh};
      const auto read_back = kernel::binary::read_frame_ranges(as_table, llvm::Triple::x86_64, true, 8);
      EXPECT_EQ(read_back.error, "CIE at " + kernel::hex_number(bad) + ": an address size of " +
                                     std::to_string(address_size) + " bytes");
      EXPECT_TRUE(read_back.ranges.empty());
    }
  }
}

}  // namespace
