/*
 * Makes uniquely named files and directories in the system's temporary folder and removes them
 * when their owner is destroyed. A failed creation fails the test and leaves the path empty, which
 * the removal then skips.
 */
#include "tests/support/temp_path.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>

namespace test {
namespace {

std::string in_temp_folder(std::string_view name) {
  return (std::filesystem::temp_directory_path() / name).string();
}

void remove_all_quietly(const std::string& path) {
  // Taking the error code keeps remove_all from throwing filesystem errors out of a destructor.
  std::error_code ignored;
  if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

}  // namespace

scoped_temp_file::scoped_temp_file() {
  constexpr std::string_view suffix = ".gdl";
  std::string pattern = in_temp_folder("qtrell-test-XXXXXX") + std::string(suffix);
  // mkstemps writes the chosen name into pattern, and needs the suffix length to find the X's
  // before ".gdl".
  const int fd = mkstemps(pattern.data(), static_cast<int>(suffix.size()));
  if (fd >= 0) {
    close(fd);
    path_ = pattern;
  }
  EXPECT_FALSE(path_.empty()) << "no temporary file could be made";
}

scoped_temp_file::~scoped_temp_file() { remove_all_quietly(path_); }

scoped_directory::scoped_directory() {
  std::string pattern = in_temp_folder("qtrell-test-XXXXXX");
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  EXPECT_FALSE(path_.empty()) << "no temporary directory could be made";
}

scoped_directory::~scoped_directory() { remove_all_quietly(path_); }

}  // namespace test
