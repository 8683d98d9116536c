/*
 * Turns the paths given by a user into one list of files, walking folders recursively. Problems
 * are collected beside the files instead of ending the walk, so the caller decides whether they
 * matter. Paths keep their given order, and a file named twice is listed twice.
 */
#include "cli/index_paths.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace cli {
namespace {

namespace fs = std::filesystem;

// A folder's regular files; symbolic links to folders are not followed,
// so that a loop of links cannot make the walk endless.
void add_folder(const fs::path& folder, listed_files& listed) {
  std::error_code error;
  std::vector<std::string> found;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  // An error ends this folder's walk, but the files found so far are still listed.
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::error_code status_error;
    if (it->is_regular_file(status_error)) found.push_back(it->path().string());
  }
  if (error) listed.problems.push_back(folder.string() + ": cannot be listed: " + error.message());
  // Directory order is unspecified; sorting makes the result repeatable within each folder given.
  std::sort(found.begin(), found.end());
  listed.files.insert(listed.files.end(), found.begin(), found.end());
}

}  // namespace

listed_files files_under(const std::vector<std::string>& paths) {
  listed_files listed;
  for (const std::string& path : paths) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status)) {
      listed.problems.push_back(path + ": cannot be opened: no such file or folder");
    } else if (fs::is_directory(status)) {
      add_folder(path, listed);
    } else if (fs::is_regular_file(status)) {
      listed.files.push_back(path);
    } else {
      listed.problems.push_back(path + ": neither a file nor a folder");
    }
  }
  return listed;
}

}  // namespace cli
