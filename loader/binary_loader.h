// Databases read from ELF and PE/COFF files: the stand-in host opening a
// binary as the host opens a new database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/database.h"

namespace kernel::binary {

struct load_options {
  // Where the image's base goes, for an image whose own addresses do not
  // fit in 32 bits (or to look at it elsewhere).
  std::optional<std::uint64_t> base;
};

struct loaded_binary {
  std::optional<database> db;
  std::string error;  // one line naming the file and what is wrong with it
  std::string note;   // one line naming the file, where it was loaded when not at its own base
  // A binary loaded without its damaged parts: one line for each problem,
  // "FILE: warning: WHAT".
  std::vector<std::string> warnings;

  [[nodiscard]] explicit operator bool() const noexcept { return db.has_value(); }
};

// Reads the file at path; errors name it by path.
loaded_binary load_binary(const std::string& path, const load_options& options);

// Loads a binary's bytes; errors name it file_name.
loaded_binary load_binary_bytes(std::string_view bytes, std::string_view file_name, const load_options& options);

}  // namespace kernel::binary
