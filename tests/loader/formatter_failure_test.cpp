// A failure inside the formatter's hooks, which Zydis calls: it reaches the
// caller of format once Zydis has returned, and the formatter works on.
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "loader/address_names.h"
#include "loader/instruction_text.h"
#include "tests/loader/allocations.h"
#include "tests/loader/code_fixture.h"
#include "tests/loader/sample_files.h"

namespace {

using kernel::binary::address_names;
using kernel::binary::address_space;

TEST(FormatterFailure, ReachesTheCallerAndLeavesTheFormatterWorking) {
  // "call 0x401000" to a name too long to be kept without an allocation,
  // which the hook that names branch targets makes.
  const std::string code = test::hex_bytes("e8 fb ff ff ff");
  const std::string name(100, 'n');
  address_space space{.mode = kernel::binary::machine_mode::x86_32, .sections = {}, .image_start = 0,
                      .image_size = 0, .addresses_listed = false, .address_fields = {}, .moved_from = 0,
                      .moved_size = 0, .moved_to = 0};
  space.sections.push_back({.name = ".text", .start = 0x401000, .size = 5, .contents = code, .executable = true});
  const auto decoder = kernel::binary::instruction_decoder::for_mode(space.mode);
  ASSERT_TRUE(decoder);
  address_names names{.space = &space, .decoder = &*decoder, .symbols = {{0x401000, name}}, .cleaned = {},
                      .made = {}, .function_starts = {0x401000}};
  kernel::binary::text_formatter formatter;
  ASSERT_TRUE(formatter.set_up());
  kernel::binary::decoded_instruction decoded;
  ASSERT_TRUE(decoder->decode(space, 0x401000, 0x401005, decoded));

  bool out_of_memory = false;
  {
    const test::refused_allocations refused;
    try {
      static_cast<void>(formatter.format(decoded, names));
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
    }
  }
  EXPECT_TRUE(out_of_memory);
  const kernel::binary::instruction_text text = formatter.format(decoded, names);
  EXPECT_EQ(test::plain(text.line), "call    " + name);
}

}  // namespace
