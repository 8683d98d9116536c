#include "viewer/sibling_program.h"

#include <climits>
#include <optional>
#include <unistd.h>
#include <vector>

namespace viewer {
namespace {

// The folder of this process's executable, without its trailing slash
// ("" for the root); nothing when it cannot be read.
std::optional<std::string> own_folder() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return std::nullopt;
  std::string folder(path, static_cast<std::size_t>(length));
  folder.erase(folder.find_last_of('/'));
  return folder;
}

}  // namespace

std::string first_program(std::string_view name, std::span<const std::string> folders) {
  if (folders.empty()) return "";
  for (const std::string& folder : folders) {
    std::string program = folder + "/" + std::string(name);
    if (::access(program.c_str(), X_OK) == 0) return program;
  }
  return folders.front() + "/" + std::string(name);
}

std::string sibling_program(std::string_view name) {
  std::vector<std::string> folders;
  if (std::optional<std::string> own = own_folder()) folders.push_back(std::move(*own));
  folders.emplace_back(QTRELL_INSTALLED_PROGRAMS);
  return first_program(name, folders);
}

}  // namespace viewer
