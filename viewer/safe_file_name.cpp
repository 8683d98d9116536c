/*
 * Replaces, byte by byte, whatever a file name should not hold.
 */
#include "viewer/safe_file_name.h"

#include <cstdio>

namespace viewer {
namespace {

bool kept(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '-' || c == '+' || c == '@' || c == '$';
}

std::string kept_name(std::string_view name) {
  std::string kept_part;
  // "a/b" becomes "a_b"; a character of two UTF-8 bytes becomes two underscores.
  for (const char c : name.substr(0, MAX_NAME_IN_FILE_NAME)) kept_part += kept(c) ? c : '_';
  return kept_part;
}

}  // namespace

std::string function_file_stem(std::uint32_t start, std::string_view name) {
  char address[16];
  (void)std::snprintf(address, sizeof address, "%08x", start);
  // The address and dash in front mean the result cannot be empty, "." or "..", so no check is
  // needed here.
  return std::string(address) + "-" + kept_name(name);
}

std::string safe_file_name(std::string_view name) {
  std::string kept_part = kept_name(name);
  return kept_part.empty() || kept_part == "." || kept_part == ".." ? "_" : kept_part;
}

}  // namespace viewer
