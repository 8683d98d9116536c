// A binary's bytes in memory, followed by zero padding: the few tables that
// LLVM scans up to an ending zero entry then stop in the padding rather
// than run past the end of the bytes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace kernel::binary {

inline constexpr std::size_t FILE_PADDING = 4096;

struct file_bytes {
  std::shared_ptr<const void> owner;  // keeps the bytes and the padding after them
  std::string_view bytes;             // the file's bytes
  std::string error;                  // why the file could not be read
};

// Maps the file: only the parts a command touches are ever read.
file_bytes read_file_bytes(const std::string& path);
file_bytes file_bytes_of(std::string_view bytes);

}  // namespace kernel::binary
