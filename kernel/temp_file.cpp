/*
 * Makes an empty .gdl file under a unique name and returns its path.
 */
#include "kernel/temp_file.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>

namespace kernel {

std::string create_temp_file() {
  const char* folder = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, which also keeps path.back() valid.
  std::string path = folder != nullptr && *folder != '\0' ? folder : "/tmp";
  if (path.back() != '/') {
    path += '/';
  }
  constexpr std::string_view suffix = ".gdl";
  path += "qtrell-XXXXXX";
  path += suffix;
  // Replaces the X's in path itself.
  const int fd = ::mkstemps(path.data(), static_cast<int>(suffix.size()));
  if (fd < 0) {
    return {};
  }
  ::close(fd);
  return path;
}

}  // namespace kernel
