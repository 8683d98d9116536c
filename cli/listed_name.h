// A function's name as the listings print it: one line whatever the name
// holds, and the name can be read back from it.
#pragma once

#include <string>
#include <string_view>

namespace cli {

// The help's words for how names are written.
inline constexpr const char* LISTED_NAME_HELP =
    "In a name, each control byte (below 0x20, and 0x7f) is written as \\xNN\n"
    "(two lowercase hexadecimal digits) and a backslash as \\\\.";

// The name with its control bytes as \xNN and its backslashes doubled.
std::string listed_name(std::string_view name);

}  // namespace cli
