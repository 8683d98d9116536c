// A file written whole under a name of its own, then renamed: a reader
// never sees half of it; and a file read whole.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace viewer {

// "" when written, else the line that says why not (nothing is left behind).
std::string write_whole_file(const std::string& part_path, const std::string& output_path, std::string_view data);

// The file's bytes; nothing when it cannot be opened or read.
std::optional<std::string> read_whole_file(const std::string& path);

}  // namespace viewer
