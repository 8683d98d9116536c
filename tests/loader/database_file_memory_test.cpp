// A database file loads within about twice its size: it is read as it is
// parsed, an entry at a time, into the database's own records.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kernel/database_file.h"
#include "tests/loader/allocations.h"
#include "tests/loader/code_fixture.h"
#include "tests/support/temp_path.h"

namespace {

TEST(DatabaseFileMemory, LoadsWithinTwiceItsSize) {
  // 36,000 items of ordinary code, as export writes them.
  std::string code;
  for (int i = 0; i < 6'000; ++i) code += test::hex_bytes("55 89 e5 8b 45 08 03 45 0c 5d c3");
  std::string text;
  {
    kernel::database db = test::load_image(test::code_image(code));
    text = kernel::database_file_text(db);
  }
  const test::scoped_directory dir;
  const std::string path = dir.file("db.json");
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), file), text.size());
  ASSERT_EQ(std::fclose(file), 0);

  const test::peak_allocation peak;
  const kernel::loaded_database loaded = kernel::load_database_file(path);
  const std::size_t most = peak.bytes();
  ASSERT_TRUE(loaded) << loaded.error;
  RecordProperty("peak_bytes", std::to_string(most));
  RecordProperty("file_bytes", std::to_string(text.size()));
  EXPECT_LE(most, 2 * text.size() + (1u << 20)) << "file of " << text.size() << " bytes";
  EXPECT_EQ(loaded.db->regions.at(0).items.size(), 36'000u);
}

}  // namespace
