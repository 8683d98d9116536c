// Host answers over a database built in code: the ones easy to get wrong.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "host/host.h"
#include "tests/support/test_host.h"

namespace {

// Heads at 0x100 (3 bytes), 0x103 (2), a gap, 0x200 (data, 4 bytes).
class host_answers : public ::testing::Test {
 protected:
  // A two-byte item with a code target that is not a call, so the tests can tell having a target
  // from being a call.
  static kernel::item_record jump() {
    kernel::item_record j = test::code(0x103, 2, "jz", 0x100, false, {"short loc_100"});
    j.bytes = std::string("\x74\xFB", 2);
    return j;
  }
  static kernel::item_record first() {
    kernel::item_record f = test::code(0x100, 3, "call", 0x300, true, {"sub_300"});
    f.bytes = std::string("\xE8\x01\x02", 3);
    return f;
  }
  // The first function ends at 0x105, just past the jump, so its end is exclusive. The second
  // covers the data item and is given no name, which the test of texts relies on.
  test::scoped_database db{{first(), jump(), test::data(0x200, 4)},
                           {test::function(0x100, 0x105, "start"), test::function(0x200, 0x204)}};
};

struct step_case {
  addr_t ea;
  addr_t next;
  addr_t prev;
};

// Next is the nearest head strictly above the address and previous the nearest strictly below,
// whether or not the address is a head itself. From 0x104, inside the jump, previous is therefore
// the jump's own head 0x103, while from 0x103 it is 0x100. NO_ADDR as input acts as an address
// beyond the last item.
TEST_F(host_answers, next_and_previous_item_from_any_address) {
  const std::array cases{
      step_case{0x0, 0x100, NO_ADDR},     step_case{0xFF, 0x100, NO_ADDR},
      step_case{0x100, 0x103, NO_ADDR},   step_case{0x101, 0x103, 0x100},
      step_case{0x103, 0x200, 0x100},     step_case{0x104, 0x200, 0x103},
      step_case{0x150, 0x200, 0x103},     step_case{0x200, NO_ADDR, 0x103},
      step_case{0x202, NO_ADDR, 0x200},   step_case{0x1000, NO_ADDR, 0x200},
      step_case{NO_ADDR, NO_ADDR, 0x200},
  };
  for (const step_case& c : cases) {
    SCOPED_TRACE(c.ea);
    EXPECT_EQ(host_next_item(c.ea), c.next);
    EXPECT_EQ(host_prev_item(c.ea), c.prev);
  }
}

TEST_F(host_answers, only_a_head_answers_flags_target_and_call) {
  EXPECT_EQ(host_flags(0x100), kernel::FLAGS_CODE);
  EXPECT_EQ(host_first_code_ref(0x100), 0x300u);
  EXPECT_TRUE(host_is_call(0x100));
  EXPECT_EQ(host_first_code_ref(0x103), 0x100u);
  EXPECT_FALSE(host_is_call(0x103));
  // The first three addresses lie inside the two code items and 0x150 lies in the gap; both kinds
  // must answer as if there were no item.
  for (const addr_t inside : {0x101u, 0x102u, 0x104u, 0x150u}) {
    SCOPED_TRACE(inside);
    EXPECT_EQ(host_flags(inside), 0u);
    EXPECT_EQ(host_first_code_ref(inside), NO_ADDR);
    EXPECT_FALSE(host_is_call(inside));
  }
  EXPECT_EQ(host_flags(0x200), kernel::FLAGS_DATA);
}

TEST_F(host_answers, decode_sets_the_size_of_code_only) {
  const std::array<std::pair<addr_t, std::uint16_t>, 4> cases{
      {{0x100, 3}, {0x200, 0}, {0x101, 0}, {0x103, 2}}};
  for (const auto& [ea, size] : cases) {
    SCOPED_TRACE(ea);
    // The size is a global that outlives each call. Filling it with a value no case expects shows
    // that a failed decode really stores 0 and does not leave the previous size behind.
    host_insn_size.size = 0x7777;
    host_decode(ea);
    EXPECT_EQ(host_insn_size.size, size);
  }
}

// An address inside an item reads that item's byte at the same offset: 0x104 is one past the head
// 0x103 and gives its second byte. Addresses in no item give 0xFF, checked right at the edges, so
// that answer alone does not prove a byte exists.
TEST_F(host_answers, bytes_of_items_and_of_no_item) {
  EXPECT_EQ(host_byte(0x100), 0xE8);
  EXPECT_EQ(host_byte(0x102), 0x02);
  EXPECT_EQ(host_byte(0x104), 0xFB);
  EXPECT_EQ(host_byte(0x203), 0x00);
  EXPECT_EQ(host_byte(0x105), 0xFF);
  EXPECT_EQ(host_byte(0xFF), 0xFF);
  EXPECT_EQ(host_byte(0x204), 0xFF);
}

// Numbers count from 0, and one outside the range, negative included, gives a null pointer. Any
// address within a function finds it, not just its start: 0x104 is still in function 0, while
// 0x105, its end, is in none.
TEST_F(host_answers, functions_by_number_and_address) {
  const func_record* second = host_func_by_number(1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->start, 0x200u);
  EXPECT_EQ(second->end, 0x204u);
  EXPECT_EQ(host_func_by_number(2), nullptr);
  EXPECT_EQ(host_func_by_number(-1), nullptr);
  EXPECT_EQ(host_func_number(0x100), 0);
  EXPECT_EQ(host_func_number(0x104), 0);
  EXPECT_EQ(host_func_number(0x105), NO_FUNCTION);
  EXPECT_EQ(host_func_number(0x203), 1);
  EXPECT_EQ(host_func_number(0xFF), NO_FUNCTION);
}

// The size counts the terminating NUL, so 4 leaves room for "jz " and 8 for the seven characters
// "short l". A missing operand, an address inside an item and a nameless function each store an
// empty string, which replaces the text left by the call before.
TEST_F(host_answers, texts_are_cut_to_the_buffer) {
  std::array<char, 8> buffer{};
  buffer.fill('#');
  host_disasm_line(0x103, buffer.data(), 4, 0);
  EXPECT_STREQ(buffer.data(), "jz ");
  EXPECT_EQ(buffer[4], '#');
  host_operand_text(0x103, buffer.data(), buffer.size(), 0);
  EXPECT_STREQ(buffer.data(), "short l");
  host_operand_text(0x103, buffer.data(), buffer.size(), 1);
  EXPECT_STREQ(buffer.data(), "");
  host_mnemonic(0x104, buffer.data(), buffer.size());
  EXPECT_STREQ(buffer.data(), "");
  host_func_name(0x104, buffer.data(), 3);
  EXPECT_STREQ(buffer.data(), "st");
  host_func_name(0x200, buffer.data(), buffer.size());
  EXPECT_STREQ(buffer.data(), "");
}

TEST(host_copy_string, copies_at_most_size_minus_one_bytes) {
  std::array<char, 8> buffer{};
  buffer.fill('#');
  EXPECT_EQ(host_copy_string(buffer.data(), "abcdef", 4), buffer.data());
  EXPECT_STREQ(buffer.data(), "abc");
  EXPECT_EQ(buffer[4], '#');
  host_copy_string(buffer.data(), "xy", 8);
  EXPECT_STREQ(buffer.data(), "xy");
  host_copy_string(buffer.data(), "zzz", 1);
  EXPECT_STREQ(buffer.data(), "");
  // The call before left a NUL here, so the mark is put back to show that size 0 writes nothing,
  // not even a terminator.
  buffer[0] = '#';
  host_copy_string(buffer.data(), "zzz", 0);
  EXPECT_EQ(buffer[0], '#');
}

TEST(host_digest, md5_of_empty_and_of_text) {
  // Writes the high four bits of each byte first, the usual order for printed digests, so 0xd4
  // becomes "d4".
  const auto hex = [](const std::array<std::uint8_t, DIGEST_SIZE>& digest) {
    std::string text;
    for (const std::uint8_t byte : digest) {
      constexpr const char* digits = "0123456789abcdef";
      text += digits[byte >> 4];
      text += digits[byte & 15];
    }
    return text;
  };
  digest_context context{};
  std::array<std::uint8_t, DIGEST_SIZE> digest{};
  host_digest_init(&context);
  host_digest_final(digest.data(), &context);
  EXPECT_EQ(hex(digest), "d41d8cd98f00b204e9800998ecf8427e");

  // The context was finished above and has to be initialised again before reuse. Text fed in two
  // pieces must give the digest of the joined text.
  host_digest_init(&context);
  host_digest_update(&context, "mov", 3);
  host_digest_update(&context, "eax", 3);
  host_digest_final(digest.data(), &context);
  EXPECT_EQ(hex(digest), "9a4446db77f1890bf11675d78e51bbfe");  // md5("moveax")
}

}  // namespace
