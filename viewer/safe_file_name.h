// File names made from function names, which come from the analysed binary
// and may hold anything.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace viewer {

constexpr std::size_t MAX_NAME_IN_FILE_NAME = 100;

// "<start>-<name>" with the start as eight hexadecimal digits. Only
// letters, digits and "_.-+@$" of the name are kept, every other byte (a
// slash, a control byte, a byte beyond ASCII) becomes "_", and the name is
// cut to MAX_NAME_IN_FILE_NAME bytes: the result is always one plain file
// name, never "." or "..", and never leads out of its folder.
std::string function_file_stem(std::uint32_t start, std::string_view name);

// The name alone, kept and cut the same way; "_" for a name that would be
// empty, "." or "..".
std::string safe_file_name(std::string_view name);

}  // namespace viewer
