// The files under the paths a user gives `index add`: each file itself,
// each folder's regular files, recursively, in name order.
#pragma once

#include <string>
#include <vector>

namespace cli {

struct listed_files {
  std::vector<std::string> files;
  std::vector<std::string> problems;  // one line per path that could not be read
};

listed_files files_under(const std::vector<std::string>& paths);

}  // namespace cli
