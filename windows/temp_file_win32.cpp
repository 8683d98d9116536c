// Graph files in the Windows temporary folder. The C runtime has no
// mkstemps, so a random name is tried with CREATE_NEW, which fails when the
// name exists: no other process can have made the file first.
#include <windows.h>
#include <bcrypt.h>

#include <array>
#include <cstdint>
#include <cstdio>

#include "kernel/temp_file.h"

namespace kernel {
namespace {

constexpr int NAME_ATTEMPTS = 100;

std::string temp_folder() {
  std::array<char, MAX_PATH + 1> folder{};
  const DWORD length = GetTempPathA(static_cast<DWORD>(folder.size()), folder.data());
  if (length == 0 || length >= folder.size()) return {};
  return {folder.data(), length};
}

// "qtrell-" and eight random hexadecimal digits, as "qtrell-3fa09c1e.gdl".
std::string random_name() {
  std::uint32_t value = 0;
  if (BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&value), sizeof value,
                      BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0) {
    return {};
  }
  std::array<char, 32> name{};
  std::snprintf(name.data(), name.size(), "qtrell-%08x.gdl", static_cast<unsigned>(value));
  return name.data();
}

}  // namespace

std::string create_temp_file() {
  const std::string folder = temp_folder();
  if (folder.empty()) return {};
  for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
    const std::string name = random_name();
    if (name.empty()) return {};
    const std::string path = folder + name;
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      return path;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) return {};
  }
  return {};
}

}  // namespace kernel
