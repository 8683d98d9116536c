// Runs the built qtrell command and collects what it printed.
#pragma once

#include <string>
#include <vector>

namespace test {

struct command_result {
  int status = -1;  // the exit status; -1 when it did not exit normally
  std::string out;
  std::string err;
};

// qtrell with these arguments, standard input empty.
command_result run_qtrell(const std::vector<std::string>& arguments);

// A database file of tests/data/cli.
std::string cli_data(const std::string& name);

// A fresh directory for files a run writes, removed with all it holds at
// the end of the scope.
class scoped_directory {
 public:
  scoped_directory();
  ~scoped_directory();
  scoped_directory(const scoped_directory&) = delete;
  scoped_directory& operator=(const scoped_directory&) = delete;

  [[nodiscard]] std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace test
