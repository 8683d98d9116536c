// The test on bytes that spares decoding the end of most functions: it may
// say that padding ends somewhere where none does, never the other way.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "loader/address_space.h"
#include "loader/instruction_decoder.h"
#include "loader/padding_bytes.h"
#include "tests/loader/code_fixture.h"

namespace {

using kernel::binary::address_space;
using kernel::binary::decoded_instruction;
using kernel::binary::instruction_decoder;
using kernel::binary::machine_mode;
using kernel::binary::padding_may_end_here;

constexpr addr_t START = 0x1000;
constexpr std::size_t WINDOW = ZYDIS_MAX_INSTRUCTION_LENGTH;

std::span<const std::uint8_t> tail_of(const std::string& code) {
  const std::size_t size = std::min(code.size(), WINDOW);
  return {reinterpret_cast<const std::uint8_t*>(code.data()) + code.size() - size, size};
}

// What decoding says: whether an instruction that pads, from any start of
// the last bytes, ends at the end of `code`.
bool padding_ends_code(const std::string& code, machine_mode mode) {
  address_space space;
  space.mode = mode;
  space.sections.push_back({.name = ".text", .start = START, .size = static_cast<std::uint32_t>(code.size()),
                            .contents = code, .executable = true});
  const auto decoder = instruction_decoder::for_mode(mode);
  const addr_t end = START + static_cast<addr_t>(code.size());
  decoded_instruction decoded;
  for (addr_t ea = end - static_cast<addr_t>(std::min(code.size(), WINDOW)); ea < end; ++ea) {
    if (decoder->decode(space, ea, end, decoded) && ea + decoded.length() == end && decoded.is_padding()) return true;
  }
  return false;
}

const machine_mode modes[] = {machine_mode::x86_32, machine_mode::x86_64};

// Each form of padding compilers emit, after a return.
TEST(PaddingBytes, FindEveryFormOfPadding) {
  for (const char* padding : {"90", "cc", "66 90", "0f 1f 00", "0f 1f 40 00", "0f 1f 44 00 00", "66 0f 1f 44 00 00",
                              "0f 1f 80 00 00 00 00", "66 2e 0f 1f 84 00 00 00 00 00", "0f 1f 80 c3 00 00 00",
                              "0f 1f 40 c3", "8d 76 00", "8d b6 00 00 00 00", "8d 74 26 00", "8d b4 26 00 00 00 00",
                              "8d 7f 00", "8d bc 27 00 00 00 00", "8b ff", "89 ff", "89 f6", "8d 36", "48 89 c9",
                              "4d 89 c0", "48 8d 76 00", "8d 34 24"}) {
    SCOPED_TRACE(padding);
    const std::string code = test::hex_bytes("c3") + test::hex_bytes(padding);
    EXPECT_TRUE(padding_may_end_here(tail_of(code)));
  }
}

// The endings of most functions: no decoding.
TEST(PaddingBytes, PassOverCommonEndings) {
  for (const char* ending : {"5d c3", "c3", "e9 10 20 30 40", "c2 08 00", "e8 10 20 30 40", "0f 0b", "f4",
                             "48 83 c4 08 c3", "eb fe", "f3 0f 1e fa ff 25 10 20 30 40", "f3 0f 1e fa eb 10"}) {
    SCOPED_TRACE(ending);
    EXPECT_FALSE(padding_may_end_here(tail_of(test::hex_bytes("55 89 e5") + test::hex_bytes(ending))));
  }
  EXPECT_FALSE(padding_may_end_here({}));
}

// Wherever decoding finds padding that ends at the end, the test on bytes
// says it may: every last byte, after every byte of a set that opcodes,
// prefixes, ModRM and SIB bytes of padding take, after a few beginnings.
TEST(PaddingBytes, NeverMissPaddingThatDecodingFinds) {
  const char* beginnings[] = {"c3", "c3 0f 1f", "c3 66 2e 0f 1f 84 00", "c3 8d", "c3 8d b4", "c3 48 8d",
                              "c3 0f 1f 80 00 00", "c3 8d b6 00 00", "c3 8d b4 26 00 00", "c3 67 0f 1f",
                              "c3 67 8d", "c3 67 8d b4", "c3 f3 0f 1e", "c3 0f 18 84 25 00 00"};
  const std::uint8_t before_last[] = {0x00, 0x0f, 0x1f, 0x18, 0x0d, 0x24, 0x26, 0x40, 0x44, 0x48, 0x4d, 0x66,
                                      0x76, 0x80, 0x84, 0x89, 0x8b, 0x8d, 0x90, 0xb4, 0xc3, 0xcc, 0xf3};
  std::size_t checked = 0;
  std::size_t padded = 0;
  for (const machine_mode mode : modes) {
    for (const char* beginning : beginnings) {
      for (const std::uint8_t second : before_last) {
        for (int last = 0; last < 256; ++last) {
          std::string code = test::hex_bytes(beginning);
          code += static_cast<char>(second);
          code += static_cast<char>(last);
          const bool decoded_padding = padding_ends_code(code, mode);
          ++checked;
          if (decoded_padding) ++padded;
          if (decoded_padding) {
            ASSERT_TRUE(padding_may_end_here(tail_of(code)))
                << beginning << " " << int{second} << " " << last << (mode == machine_mode::x86_64 ? " (64-bit)" : "");
          }
        }
      }
    }
  }
  EXPECT_GT(padded, 0u);  // the cases hold padding to find
  EXPECT_EQ(checked, 2u * std::size(beginnings) * sizeof before_last * 256u);
}

}  // namespace
