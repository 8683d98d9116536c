// A file written whole under a temporary name beside it, then renamed: a
// reader never sees half of it; and a file read whole.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace viewer {

// Hands the writer pieces of the file; false when one could not be written.
using piece_sink = std::function<bool(std::string_view piece)>;

// "" when written, else the line that says why not ("cannot write: ...";
// nothing is left behind). The temporary file is the output's path and
// `temporary_suffix`, or a fresh name when that is empty.
std::string write_whole_file(const std::string& output_path, std::string_view temporary_suffix, std::string_view data);
std::string write_whole_file(const std::string& output_path, std::string_view temporary_suffix,
                             const std::function<bool(const piece_sink&)>& write);

// The file's bytes; nothing when it cannot be opened or read.
std::optional<std::string> read_whole_file(const std::string& path);

}  // namespace viewer
