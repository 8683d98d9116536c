#include "viewer/safe_file_name.h"

#include <cstdio>

namespace viewer {
namespace {

bool kept(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '-' || c == '+' || c == '@' || c == '$';
}

}  // namespace

std::string function_file_stem(std::uint32_t start, std::string_view name) {
  char address[16];
  (void)std::snprintf(address, sizeof address, "%08x", start);
  std::string stem = std::string(address) + "-";
  for (const char c : name.substr(0, MAX_NAME_IN_FILE_NAME)) stem += kept(c) ? c : '_';
  return stem;
}

}  // namespace viewer
