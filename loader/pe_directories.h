// LLVM refuses to open a PE file when one of the data directories it reads
// on opening (imports, exports, relocations, debug, TLS, load
// configuration) points outside every section. The rest of such a file is
// still worth loading: a copy without those directories is.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "loader/file_bytes.h"

namespace kernel::binary {

struct repaired_file {
  file_bytes file;                    // the copy, padded as file_bytes are
  std::vector<std::string> problems;  // one for each directory left out
};

// A copy of a PE file's bytes with each directory that kept LLVM from
// opening it cleared; none when the file is no PE file, or when clearing
// them does not help.
std::optional<repaired_file> without_unreadable_directories(std::string_view bytes);

}  // namespace kernel::binary
