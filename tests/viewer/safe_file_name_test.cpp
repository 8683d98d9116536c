// File names from function names, however hostile.
#include <gtest/gtest.h>

#include "viewer/safe_file_name.h"

namespace viewer {
namespace {

TEST(SafeFileName, IsOnePlainNameInsideItsFolder) {
  // The stem is the address as eight hex digits, a dash, and the name with each byte outside
  // letters, digits and dots replaced by an underscore. Replacement goes by byte, so a two-byte
  // UTF-8 letter leaves two underscores.
  const struct {
    std::string name;
    std::string stem;
  } cases[] = {
      {"main", "004016d5-main"},
      {"../../x", "004016d5-.._.._x"},
      {"/", "004016d5-_"},
      {"", "004016d5-"},
      {"..", "004016d5-.."},
      {"a\nb\x01\x7f\\c", "004016d5-a_b___c"},
      {"std::vector<int>::at(unsigned) const", "004016d5-std__vector_int___at_unsigned__const"},
      {"\xc3\xa9t\xe9", "004016d5-__t_"},
  };
  for (const auto& c : cases) EXPECT_EQ(function_file_stem(0x4016d5, c.name), c.stem) << c.name;

  // A name of 4000 bytes is cut to MAX_NAME_IN_FILE_NAME; the address in front is kept whole.
  const std::string stem = function_file_stem(0xffffffff, std::string(4000, 'a'));
  EXPECT_EQ(stem, "ffffffff-" + std::string(MAX_NAME_IN_FILE_NAME, 'a'));
}

}  // namespace
}  // namespace viewer
