// main, WinMain and their UTF-16 forms in stripped mingw programs, found
// through the start-up code at the entry point: each where nm finds it in
// the program before stripping, and no other function of those names.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/loader/sample_files.h"

namespace {

struct start_up_name {
  const char* name;       // as qtrell names the function
  const char* decorated;  // as a 32-bit compiler names it
};

constexpr std::array<start_up_name, 4> NAMES = {{{"main", "_main"},
                                                 {"wmain", "_wmain"},
                                                 {"WinMain", "_WinMain@16"},
                                                 {"wWinMain", "_wWinMain@16"}}};

// The programs the build made, by the paths of their listings.
std::vector<std::string> listings() {
  std::vector<std::string> found;
  const std::filesystem::path directory = std::filesystem::path(QTRELL_BINARY_TEST_FILES) / "start_up";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    if (entry.path().extension() == ".nm") found.push_back(entry.path().string());
  }
  return found;
}

TEST(MingwStartUp, NamesTheFunctionsItHandsOverInStrippedPrograms) {
  const std::vector<std::string> programs = listings();
  if (programs.empty()) GTEST_SKIP() << "built without mingw-w64";
  for (const std::string& listing : programs) {
    SCOPED_TRACE(listing);
    const auto symbols = test::nm_listing_in(listing);
    const std::string stripped = listing.substr(0, listing.size() - 3) + ".stripped";
    const kernel::database db = test::load_or_fail(stripped);
    int expected = 0;
    for (const start_up_name& name : NAMES) {
      auto symbol = symbols.find(name.name);
      if (symbol == symbols.end()) symbol = symbols.find(name.decorated);
      const kernel::function* found = test::function_named(db, name.name);
      if (symbol == symbols.end() || symbol->second.type != 'T') {
        EXPECT_EQ(found, nullptr) << name.name;
        continue;
      }
      ++expected;
      ASSERT_NE(found, nullptr) << name.name;
      EXPECT_EQ(found->start, symbol->second.address) << name.name;
    }
    EXPECT_GE(expected, 1);
  }
}

}  // namespace
