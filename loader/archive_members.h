// The members of an `ar` archive (a static library), read through LLVM's
// archive reader, each to be loaded as a binary of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kernel::binary {

struct archive_member {
  std::string name;
  std::string bytes;
};

// Whether the bytes begin as an archive does ("!<arch>\n", or the thin form).
bool is_archive(std::string_view start);

// The members in the archive's order; nullopt with `problem` (one line,
// naming the archive) when the archive cannot be read. A damage past the
// first members keeps those, with `problem` as the warning.
std::optional<std::vector<archive_member>> archive_members(std::string_view bytes, const std::string& path,
                                                           std::string& problem);

}  // namespace kernel::binary
