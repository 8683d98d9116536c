// What a file is, from its first bytes: a binary that LLVM reads, a
// database file (a JSON object), or neither, with what is wrong with it.
#pragma once

#include <string>
#include <string_view>

namespace kernel::binary {

enum class file_kind {
  binary,
  database_file,  // also a file that cannot be read: loading it says why
  neither,
};

struct file_guess {
  file_kind kind = file_kind::neither;
  std::string problem;  // for neither: the defect of a damaged PE or ELF file, or what the file is not
};

// start: the file's first bytes (4 KiB are enough); signature_at_lfanew:
// the four bytes at the offset that a DOS header's e_lfanew gives, read by
// the caller where they lie beyond start (empty where the file ends first).
file_guess guess_kind(std::string_view start, std::string_view signature_at_lfanew);

// The same for the file at path.
file_guess guess_file_kind(const std::string& path);

}  // namespace kernel::binary
