// A code section whose file bytes end before its size: the zero-filled
// rest reads as zeros but holds no items, functions or call targets, so
// that a huge one costs nothing.
#include <gtest/gtest.h>

#include "host/host.h"
#include "loader/binary_loader.h"
#include "tests/loader/code_fixture.h"
#include "tests/loader/elf_builder.h"
#include "tests/support/test_host.h"

namespace {

using test::hex_bytes;

constexpr addr_t code_start = 0x401000;
constexpr addr_t filled_start = 0x10000000;  // the zero-filled code section
constexpr std::uint64_t filled_size = 0x40000000;

// f: call into the zero fill; ret. A symbol "g" lies in the zero fill too.
test::elf_file file_with_zero_filled_code() {
  test::elf_file file = test::x86_code(hex_bytes("e8 fb ef bf 0f c3"));  // call 0x10000000
  test::elf_section filled = test::code_section(".bss.text", filled_start, "");
  filled.type = SHT_NOBITS;
  filled.flags = SHF_ALLOC | SHF_EXECINSTR;
  filled.nobits_size = filled_size;
  file.sections.push_back(filled);
  file.symbols.push_back(test::function_symbol("g", filled_start + 0x100, 0, 2));
  return file;
}

TEST(ZeroFilledCode, HoldsNoItemsNorFunctions) {
  kernel::binary::loaded_binary loaded =
      kernel::binary::load_binary_bytes(file_with_zero_filled_code().bytes(), "fixture", {});
  ASSERT_TRUE(loaded) << loaded.error;
  kernel::database& db = *loaded.db;
  ASSERT_EQ(db.functions.size(), 1u);  // neither g nor f's call target starts one
  EXPECT_EQ(db.functions[0].name, "f");
  for (const kernel::region& r : db.regions) EXPECT_LT(r.end, filled_start) << std::hex << r.start;

  const test::scoped_database installed(std::move(db));
  EXPECT_EQ(host_first_code_ref(code_start), filled_start);
  EXPECT_EQ(host_flags(filled_start), 0u);
  EXPECT_EQ(host_next_item(code_start + 5), NO_ADDR);
  EXPECT_EQ(host_byte(filled_start + 0x1234), 0x00);
  EXPECT_EQ(host_func_number(filled_start + 0x100), NO_FUNCTION);
}

}  // namespace
