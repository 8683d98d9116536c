/*
 * Replaces the last part of the running executable's path with another name: "/opt/q/qtrell" and
 * "helper" give "/opt/q/helper".
 */
#include "viewer/sibling_program.h"

#include <climits>
#include <unistd.h>

namespace viewer {

std::string sibling_program(std::string_view name) {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "";
  // readlink writes no terminator, so the length bounds the string.
  std::string program(path, static_cast<std::size_t>(length));
  program.erase(program.find_last_of('/') + 1);
  return program.append(name);
}

}  // namespace viewer
