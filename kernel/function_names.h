// Finding a function by the name a user types: its symbol's own name, the
// name without its ELF version ("glob" for "glob@@GLIBC_2.27"), the
// demangled C++ name, or the C name without the decorations 32-bit Windows
// compilers add ("_main", "_WinMain@16", "@fast@8").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/database.h"

namespace kernel {

// The demangled form of a C++ symbol name; nullopt when it is not mangled.
std::optional<std::string> demangled_name(std::string_view name);

// Whether a function's name answers to what the user typed, other than by
// being the same text.
bool name_answers_to(std::string_view name, std::string_view wanted);

// The numbers of the functions whose name is `wanted` with an ELF version,
// in the database's order; of several, those of the default version "@@".
std::vector<std::size_t> functions_of_some_version(const database& db, std::string_view wanted);

// The numbers of the functions named `wanted`, in the database's order:
// those of exactly that name, else those of that name in some version
// (of several, those of the default version "@@"), else those whose name
// answers to it.
std::vector<std::size_t> functions_named(const database& db, std::string_view wanted);

}  // namespace kernel
