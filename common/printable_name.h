// A name as printed on a terminal or in a line-based listing: control
// bytes and the backslash written as escapes, so that a name can neither
// move the cursor nor split a line.
#pragma once

#include <string>
#include <string_view>

namespace kernel {

// The help's words for how names are written.
inline constexpr const char* PRINTABLE_NAME_HELP =
    "In a name, each control byte (below 0x20, and 0x7f) is written as \\xNN\n"
    "(two lowercase hexadecimal digits) and a backslash as \\\\.";

// "a\x0ab" for a, line feed, b; "\\" for a backslash; every other byte as it is.
std::string printable_name(std::string_view name);
// The same, appended to `out`.
void append_printable_name(std::string& out, std::string_view name);

}  // namespace kernel
