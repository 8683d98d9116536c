#include "viewer/whole_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

namespace viewer {

std::string write_whole_file(const std::string& part_path, const std::string& output_path, std::string_view data) {
  {
    std::ofstream out(part_path, std::ios::binary | std::ios::trunc);
    if (!out) return std::string("cannot write: ") + std::strerror(errno);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.close();
    if (!out) {
      (void)std::remove(part_path.c_str());
      return std::string("cannot write: ") + std::strerror(errno);
    }
  }
  if (std::rename(part_path.c_str(), output_path.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    (void)std::remove(part_path.c_str());
    return "cannot write: " + why;
  }
  return "";
}

std::optional<std::string> read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(text).str();
}

}  // namespace viewer
