// The memory that loading a binary takes stays in proportion to the file,
// whatever its imports: a file of hundreds of thousands of imports by
// ordinal from a module of a long name made a long name for each of them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loader/binary_loader.h"
#include "tests/loader/allocations.h"
#include "tests/loader/pe_file.h"
#include "tests/loader/sample_files.h"

namespace {

constexpr std::size_t imports = 400'000;
// Generous: twice the file, and the 32 MiB that imports may take beyond it,
// and 8 MiB for the rest.
constexpr std::size_t allowance = 40u << 20;

TEST(ImportMemory, StaysInProportionToTheFile) {
  for (const std::string& module : {std::string(255, 'M') + ".dll", std::string("WS2_32.dll")}) {
    SCOPED_TRACE(module.size());
    const std::string bytes = test::ordinal_imports_image(imports, module);
    const test::peak_allocation peak;
    const kernel::binary::loaded_binary loaded = kernel::binary::load_binary_bytes(bytes, "imports.exe", {});
    const std::size_t most = peak.bytes();
    ASSERT_TRUE(loaded) << loaded.error;
    RecordProperty("peak_bytes_" + std::to_string(module.size()), std::to_string(most));
    EXPECT_LE(most, 2 * bytes.size() + allowance) << "file of " << bytes.size() << " bytes";
    ASSERT_EQ(loaded.warnings.size(), 1u);
    EXPECT_NE(loaded.warnings[0].find("import tables: more imports than"), std::string::npos) << loaded.warnings[0];
  }
}

// The calls through the slots of the entry function, as their texts name them.
std::vector<std::string> called_slots(kernel::database& db) {
  std::vector<std::string> called;
  for (const kernel::item* x = db.item_at(0x401000); x != nullptr && x->call; x = db.item_after(x->ea)) {
    called.push_back(test::plain(db.texts_of(*x).operands().at(0)));
  }
  return called;
}

// Names are made for the imports as they come, those of a few imports all.
TEST(ImportMemory, TheFirstImportsAreNamed) {
  for (const std::size_t count : {std::size_t{3}, imports}) {
    SCOPED_TRACE(count);
    const std::string bytes = test::ordinal_imports_image(count, "WS2_32.dll");
    kernel::binary::loaded_binary loaded = kernel::binary::load_binary_bytes(bytes, "imports.exe", {});
    ASSERT_TRUE(loaded) << loaded.error;
    EXPECT_EQ(loaded.warnings.empty(), count == 3);
    EXPECT_EQ(called_slots(*loaded.db), (std::vector<std::string>{"ds:WS2_32_1", "ds:WS2_32_2", "ds:WS2_32_3"}));
  }
}

}  // namespace
