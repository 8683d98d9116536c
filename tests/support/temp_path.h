// Fresh places in the system's temporary folder for what a test writes,
// removed at the end of their scope.
#pragma once

#include <string>

namespace test {

// A new, empty file (qtrell-test-XXXXXX.gdl), as the host hands out for a
// graph.
class scoped_temp_file {
 public:
  scoped_temp_file();
  ~scoped_temp_file();
  scoped_temp_file(const scoped_temp_file&) = delete;
  scoped_temp_file& operator=(const scoped_temp_file&) = delete;

  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A new directory, removed with all it holds.
class scoped_directory {
 public:
  scoped_directory();
  ~scoped_directory();
  scoped_directory(const scoped_directory&) = delete;
  scoped_directory& operator=(const scoped_directory&) = delete;

  [[nodiscard]] std::string file(const std::string& name) const { return path_ + "/" + name; }
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace test
