// A small file system of its own (a tmpfs) for tests of what a command does
// when a disk fills up or is read-only. Mounting needs privileges: where it
// is not permitted, the test skips with the reason.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tests/support/temp_path.h"

namespace test {

class small_mount {
 public:
  enum class kind { writable, read_only };
  // A tmpfs of `bytes`; read-only once made, with an empty folder "dir".
  small_mount(std::size_t bytes, kind made);
  ~small_mount();
  small_mount(const small_mount&) = delete;
  small_mount& operator=(const small_mount&) = delete;

  // Empty when mounted, else why not.
  [[nodiscard]] const std::string& failure() const { return failure_; }
  [[nodiscard]] std::string file(const std::string& name) const { return root_.file("fs/" + name); }
  // Fills the file system up to `left` bytes of free room.
  void fill_leaving(std::size_t left) const;
  // The names in a folder of the mount, sorted.
  [[nodiscard]] std::vector<std::string> names_in(const std::string& folder) const;

 private:
  scoped_directory root_;
  std::string failure_;
  bool mounted_ = false;
};

}  // namespace test

// Skips the test when the file system could not be mounted.
#define QTRELL_SKIP_WITHOUT_MOUNT(mount)                                                          \
  do {                                                                                            \
    if (!(mount).failure().empty()) GTEST_SKIP() << "cannot mount a tmpfs: " << (mount).failure(); \
  } while (false)
