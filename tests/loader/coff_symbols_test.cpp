// COFF symbols read by storage class, type and auxiliary records: a static
// function keeps its function record in its auxiliary record, which is no
// section definition for all that.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "loader/binary_loader.h"
#include "tests/loader/code_fixture.h"
#include "tests/loader/coff_builder.h"
#include "tests/loader/sample_files.h"
#include "tests/support/case_name.h"

namespace {

struct symbol_case {
  const char* name;
  std::uint8_t storage;
  std::uint16_t type;
  bool function_record;  // else a section record, when aux is set
  bool aux;
  bool is_function;
};

void PrintTo(const symbol_case& c, std::ostream* out) { *out << c.name; }

class CoffSymbol : public testing::TestWithParam<symbol_case> {};

TEST_P(CoffSymbol, IsAFunctionByItsTypeAndClass) {
  const symbol_case& c = GetParam();
  test::coff_object object;
  object.code = test::hex_bytes("c3 55 5d c3");  // _main: ret | _sym: push ebp; pop ebp; ret
  test::coff_symbol symbol{.name = "_sym", .value = 1, .section = 1, .type = c.type, .storage = c.storage, .aux = {}};
  if (c.aux) symbol.aux.push_back(c.function_record ? test::coff_function_record(3) : test::coff_section_record(3));
  object.symbols = {
      {.name = "_main", .value = 0, .section = 1, .type = test::COFF_FUNCTION_TYPE, .storage = test::COFF_EXTERNAL,
       .aux = {}},
      symbol,
  };
  kernel::binary::loaded_binary loaded = kernel::binary::load_binary_bytes(object.bytes(), "object", {});
  ASSERT_TRUE(loaded) << loaded.error;
  const kernel::function* f = test::function_named(*loaded.db, "_sym");
  EXPECT_EQ(f != nullptr, c.is_function);
  if (f != nullptr) {
    EXPECT_EQ(f->start, 1u);
    EXPECT_EQ(f->end, 4u);
  }
  EXPECT_NE(test::function_named(*loaded.db, "_main"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, CoffSymbol,
    testing::Values(
        symbol_case{"static_function_with_its_record", test::COFF_STATIC, test::COFF_FUNCTION_TYPE, true, true, true},
        symbol_case{"static_function", test::COFF_STATIC, test::COFF_FUNCTION_TYPE, false, false, true},
        symbol_case{"external_function_with_its_record", test::COFF_EXTERNAL, test::COFF_FUNCTION_TYPE, true, true,
                    true},
        symbol_case{"section_definition", test::COFF_STATIC, 0, false, true, false},
        symbol_case{"label", test::COFF_LABEL, test::COFF_FUNCTION_TYPE, false, false, false}),
    test::case_name{});

// A section symbol inside the code (where the next object file's code
// begins in a linked image) ends the function before it and names nothing.
TEST(CoffSymbols, ASectionSymbolEndsTheFunctionBeforeIt) {
  test::coff_object object;
  object.code = test::hex_bytes("eb 00 55 5d c3");  // _main: jmp 2 | push ebp; pop ebp; ret
  object.symbols = {
      {.name = "_main", .value = 0, .section = 1, .type = test::COFF_FUNCTION_TYPE, .storage = test::COFF_EXTERNAL,
       .aux = {}},
      {.name = ".text", .value = 2, .section = 1, .type = 0, .storage = test::COFF_STATIC,
       .aux = {test::coff_section_record(3)}},
  };
  kernel::binary::loaded_binary loaded = kernel::binary::load_binary_bytes(object.bytes(), "object", {});
  ASSERT_TRUE(loaded) << loaded.error;
  ASSERT_EQ(loaded.db->functions.size(), 1u);
  EXPECT_EQ(loaded.db->functions[0].end, 2u);
  const kernel::item* jump = loaded.db->item_at(0);
  ASSERT_NE(jump, nullptr);
  EXPECT_EQ(loaded.db->texts_of(*jump).operands(), std::vector<std::string>{"loc_2"});
  const kernel::item* next = loaded.db->item_at(2);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(loaded.db->texts_of(*next).mnemonic(), "push");
}

}  // namespace
