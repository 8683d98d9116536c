/*
 * Checks the two fingerprints of a function, a CRC-32 over instruction bytes and an MD5 over
 * normalized instruction text, against known values. Most tests set up a small database of made
 * items, then analyse a function by its number and compare the copied results. The last one calls
 * the fingerprint steps itself, on a graph that has no function.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/function_graph.h"
#include "tests/support/test_host.h"

namespace {

kernel::item_record with_bytes(kernel::item_record made, std::string bytes) {
  made.bytes = std::move(bytes);
  return made;
}

struct fingerprints {
  std::uint32_t code_crc;
  std::string text_digest;
};

// The graph gets only a number, so the caller's scoped_database must be alive during the call.
// Both results are copied out before the graph is released.
fingerprints analysed(std::int32_t number) {
  function_graph graph(number);
  graph.analyze();
  fingerprints result{graph.code_crc, graph.text_digest};
  graph.release();
  return result;
}

// Calls and jumps with a target carry no byte; a "j" mnemonic without a
// target, or another mnemonic with one, carries all of its bytes.
TEST(code_crc, is_the_crc_32_of_the_contributing_bytes) {
  const test::scoped_database db(
      {
          with_bytes(test::code(0x1000, 2, "mov"), "12"),
          with_bytes(test::code(0x1002, 1, "loop", 0x1000), "3"),
          with_bytes(test::code(0x1003, 5, "call", 0x5000, true), "\xe8\x01\x02\x03\x04"),
          with_bytes(test::code(0x1008, 2, "jmp", 0x100a), "\xeb\x00"),
          with_bytes(test::code(0x100a, 2, "call", NO_ADDR, true), "\xff\xd0"),
          with_bytes(test::code(0x100c, 3, "jmp", NO_ADDR, false, {"eax"}), "456"),
          with_bytes(test::code(0x100f, 3, "retn"), "789"),
      },
      {test::function(0x1000, 0x1012, "f")});
  // The bytes that count are "12" of mov, "3" of loop, "456" of the jmp without a target and "789"
  // of retn. Together they are "123456789", the standard check input of CRC-32, whose sum is this
  // value.
  EXPECT_EQ(analysed(0).code_crc, 0xCBF43926u);
}

// Two copies of one function: the call and jump bytes differ with their
// targets, and so do the location names in their operands.
std::vector<kernel::item_record> copy_at(addr_t base, char call_offset, char data_byte) {
  // The items cover 14 bytes without a gap, which gives the function ends 0x100e and 0x800e used
  // below. The data item lies between instructions and differs between the copies, so it would
  // show in a fingerprint that took in data.
  return {
      with_bytes(test::code(base, 1, "push", NO_ADDR, false, {"ebp"}), "\x55"),
      with_bytes(test::code(base + 1, 2, "mov", NO_ADDR, false, {"ebp", "esp"}), "\x8b\xec"),
      with_bytes(test::data(base + 3, 2), std::string(2, data_byte)),
      with_bytes(test::code(base + 5, 5, "call", 0x9000, true, {"sub_" + std::to_string(base)}),
                 std::string("\xe8") + call_offset + "\x00\x00\x00"),
      with_bytes(test::code(base + 10, 2, "jmp", base + 12, false, {"loc_" + std::to_string(base + 12)}),
                 std::string("\xeb") + call_offset),
      with_bytes(test::code(base + 12, 1, "pop", NO_ADDR, false, {"ebp"}), "\x5d"),
      with_bytes(test::code(base + 13, 1, "retn"), "\xc3"),
  };
}

TEST(fingerprints, survive_the_function_moving) {
  std::vector<kernel::item_record> items = copy_at(0x1000, '\x10', '\x90');
  for (kernel::item_record& moved : copy_at(0x8000, '\x7f', '\xcc')) items.push_back(std::move(moved));
  const test::scoped_database db(std::move(items),
                                 {test::function(0x1000, 0x100e, "a"), test::function(0x8000, 0x800e, "b")});
  const fingerprints first = analysed(0);
  const fingerprints second = analysed(1);

  // CRC-32 of 55 8b ec 5d c3; MD5 of "push ebpmov ebp espcalljmppop ebpretn".
  EXPECT_EQ(first.code_crc, 0xA1091F4Bu);
  // The sub_ and loc_ operands are left out, so call and jmp add only their mnemonics, and the
  // texts are joined with nothing between them.
  EXPECT_EQ(first.text_digest, "e3c248956b89d4d3e7c19269cc8feb6d");
  EXPECT_EQ(second.code_crc, first.code_crc);
  EXPECT_EQ(second.text_digest, first.text_digest);
}

TEST(fingerprints, of_a_branch_only_function) {
  const test::scoped_database db(
      {
          test::code(0x1000, 5, "call", 0x9000, true),
          test::code(0x1005, 2, "jmp", 0x1000),
      },
      {test::function(0x1000, 0x1007, "loop")});
  const fingerprints result = analysed(0);
  // Both instructions have a target and carry no byte, and the CRC-32 of no bytes is 0. Their
  // mnemonics still reach the text digest.
  EXPECT_EQ(result.code_crc, 0u);
  EXPECT_EQ(result.text_digest, "29d8fe9fd8a6086929f47c4fae25ee92");  // MD5 of "calljmp"
}

TEST(fingerprints, of_no_instruction) {
  const test::scoped_database db{kernel::database{}};
  function_graph graph(NO_FUNCTION);
  ASSERT_EQ(graph.start, NO_ADDR);
  // The table is built before the checksum is computed, since analyze(), which the other tests go
  // through, is not called here.
  graph.build_crc_table();
  graph.compute_code_crc();
  graph.compute_text_digest();
  EXPECT_EQ(graph.code_crc, 0u);
  EXPECT_STREQ(graph.text_digest, "d41d8cd98f00b204e9800998ecf8427e");
}

}  // namespace
