// A PE file's export table: what it names, and a module that exports by
// ordinal only, whose name table is empty and at RVA 0.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "loader/binary_loader.h"
#include "tests/loader/pe_file.h"
#include "tests/loader/sample_files.h"
#include "tests/support/case_name.h"

namespace {

// The import fixture's .rdata, grown to hold an export directory in bytes
// of the file that nothing uses; its second function at RVA 0x1040.
constexpr std::uint32_t rdata_rva = 0x2000;
constexpr std::uint32_t directory_rva = 0x2100;
constexpr std::uint32_t address_table_rva = 0x2140;
constexpr std::uint32_t name_table_rva = 0x2150;
constexpr std::uint32_t ordinal_table_rva = 0x2158;
constexpr std::uint32_t name_rva = 0x2160;
constexpr std::uint32_t exported_rva = 0x1040;
constexpr std::uint32_t EXPORT_DIRECTORY = 0;

// Fields of the export directory, by their offset in it.
constexpr std::uint32_t ORDINAL_BASE = 16;
constexpr std::uint32_t ADDRESS_COUNT = 20;
constexpr std::uint32_t NAME_COUNT = 24;
constexpr std::uint32_t ADDRESS_TABLE = 28;
constexpr std::uint32_t NAME_TABLE = 32;
constexpr std::uint32_t ORDINAL_TABLE = 36;

test::pe_file with_exports(bool named) {
  test::pe_file pe = test::read_pe(test::imports32_pe);
  pe.set_memory_size(rdata_rva, 0x200);
  pe.set_directory_rva(EXPORT_DIRECTORY, directory_rva);
  pe.write32(directory_rva + ORDINAL_BASE, 1);
  pe.write32(directory_rva + ADDRESS_COUNT, 1);
  pe.write32(directory_rva + ADDRESS_TABLE, address_table_rva);
  pe.write32(address_table_rva, exported_rva);
  if (named) {
    pe.write32(directory_rva + NAME_COUNT, 1);
    pe.write32(directory_rva + NAME_TABLE, name_table_rva);
    pe.write32(directory_rva + ORDINAL_TABLE, ordinal_table_rva);
    pe.write32(name_table_rva, name_rva);
    pe.write32(ordinal_table_rva, 0);
    for (std::uint32_t i = 0; i < 4; ++i) pe.write32(name_rva + 4 * i, 0);
    pe.bytes.replace(pe.file_offset(name_rva), 8, "exported");
  }
  return pe;
}

struct export_case {
  const char* name;
  bool named;
  const char* function_name;  // of the exported function
};

void PrintTo(const export_case& c, std::ostream* out) { *out << c.name; }

class ExportTable : public testing::TestWithParam<export_case> {};

TEST_P(ExportTable, NamesTheExportedFunction) {
  const kernel::binary::loaded_binary loaded =
      kernel::binary::load_binary_bytes(with_exports(GetParam().named).bytes, "exports.dll", {});
  ASSERT_TRUE(loaded) << loaded.error;
  const kernel::function* exported = test::function_named(*loaded.db, GetParam().function_name);
  ASSERT_NE(exported, nullptr);
  EXPECT_EQ(exported->start, 0x400000 + exported_rva);
}

INSTANTIATE_TEST_SUITE_P(Tables, ExportTable,
                         testing::Values(export_case{"by_name", true, "exported"},
                                         export_case{"by_ordinal_only", false, "sub_401040"}),
                         test::case_name{});

}  // namespace
