// The exit statuses and one-line errors of both hosts' commands.
#pragma once

#include <string_view>

namespace kernel {

inline constexpr int EXIT_GRAPH_SHOWN = 0;
inline constexpr int EXIT_NO_GRAPH = 1;
inline constexpr int EXIT_USAGE = 2;

// Writes "qtrell: <what>" as one line on standard error; returns EXIT_USAGE.
int report_usage_error(std::string_view what);

// Writes "qtrell: <what>" as one line on standard error, and goes on.
void report_line(std::string_view what);

}  // namespace kernel
