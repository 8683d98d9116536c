/*
 * Finds a function by a typed name in two passes, identical text first and looser forms after:
 * there a name that demangles is matched by its demangled form alone, with or without parameters,
 * and any other with its C decorations stripped.
 */
#include "kernel/binary/function_names.h"

#include <algorithm>

#include <llvm/Demangle/Demangle.h>

namespace kernel::binary {
namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "_name", "_name@12", "@name@12" as C names: "name".
std::string_view undecorated(std::string_view name) {
  if (!name.starts_with('_') && !name.starts_with('@')) return name;
  std::string_view rest = name.substr(1);
  // "_WinMain@16" gives "WinMain", but "_a@b" gives "a@b", since its tail is not a number.
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos && all_digits(rest.substr(at + 1))) {
    rest = rest.substr(0, at);
  }
  return rest;
}

// "ns::f(int)" also answers to "ns::f".
std::string_view without_parameters(std::string_view name) {
  const std::size_t open = name.find('(');
  // A name opening with a parenthesis, as "(anonymous namespace)::f(int)", stays whole, since
  // cutting there would leave nothing.
  return open == std::string_view::npos || open == 0 ? name : name.substr(0, open);
}

}  // namespace

std::optional<std::string> demangled_name(std::string_view name) {
  const std::string mangled(name);
  // llvm::demangle returns its input when it cannot demangle it, hence the comparisons below.
  std::string plain = llvm::demangle(mangled);
  if (plain == mangled && mangled.starts_with('_')) {
    // 32-bit Windows C++ names carry one more leading underscore.
    plain = llvm::demangle(mangled.substr(1));
    if (plain == mangled.substr(1)) return std::nullopt;
  }
  if (plain == mangled) return std::nullopt;
  return plain;
}

bool name_answers_to(std::string_view name, std::string_view wanted) {
  // Otherwise "_", which undecorated reduces to nothing, would answer to an empty name.
  if (wanted.empty()) return false;
  if (const auto plain = demangled_name(name)) {
    return *plain == wanted || without_parameters(*plain) == wanted;
  }
  return undecorated(name) == wanted;
}

std::optional<std::size_t> find_function_by_name(const database& db, std::string_view wanted) {
  for (std::size_t i = 0; i < db.functions.size(); ++i) {
    if (db.functions[i].name == wanted) return i;
  }
  // A pass of its own, so that "main" further on wins over an earlier "_main".
  for (std::size_t i = 0; i < db.functions.size(); ++i) {
    if (name_answers_to(db.functions[i].name, wanted)) return i;
  }
  return std::nullopt;
}

}  // namespace kernel::binary
