// Finding a function by the name a user types: its symbol's own name, the
// demangled C++ name, or the C name without the decorations 32-bit Windows
// compilers add ("_main", "_WinMain@16", "@fast@8").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kernel/database.h"

namespace kernel::binary {

// The demangled form of a C++ symbol name; nullopt when it is not mangled.
std::optional<std::string> demangled_name(std::string_view name);

// Whether a function's name answers to what the user typed, other than by
// being the same text.
bool name_answers_to(std::string_view name, std::string_view wanted);

// The number of the function named `wanted`: an exact name first, then the
// first function whose name answers to it.
std::optional<std::size_t> find_function_by_name(const database& db, std::string_view wanted);

}  // namespace kernel::binary
