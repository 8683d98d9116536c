// A binary's bytes in memory, followed by zero padding: the few tables that
// LLVM scans up to an ending zero entry then stop in the padding rather
// than run past the end of the allocation.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace kernel::binary {

inline constexpr std::size_t FILE_PADDING = 4096;

struct file_bytes {
  std::shared_ptr<const std::string> bytes;  // the file, then FILE_PADDING zero bytes
  std::size_t size = 0;                      // of the file
  std::string error;                         // why the file could not be read

  [[nodiscard]] std::string_view view() const noexcept { return {bytes->data(), size}; }
};

file_bytes read_file_bytes(const std::string& path);
file_bytes file_bytes_of(std::string_view bytes);

}  // namespace kernel::binary
