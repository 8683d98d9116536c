#include "kernel/function_names.h"

#include <algorithm>

#if defined(_WIN32)
#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#else
#include <llvm/Demangle/Demangle.h>
#endif

namespace kernel {
namespace {

// The name demangled, or as it stands. The Windows stand-in kernel has no
// LLVM; its C++ runtime reads the Itanium names ("_Z", and "__Z" with one
// more underscore), which is what mingw's compilers make.
std::string demangle(const std::string& mangled) {
#if defined(_WIN32)
  const std::size_t start = mangled.starts_with("_Z") ? 0 : mangled.starts_with("__Z") ? 1 : mangled.size();
  if (start == mangled.size()) return mangled;
  int status = 0;
  const std::unique_ptr<char, decltype(&std::free)> plain(
      abi::__cxa_demangle(mangled.c_str() + start, nullptr, nullptr, &status), &std::free);
  return status == 0 && plain ? std::string(plain.get()) : mangled;
#else
  return llvm::demangle(mangled);
#endif
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "_name", "_name@12", "@name@12" as C names: "name".
std::string_view undecorated(std::string_view name) {
  if (!name.starts_with('_') && !name.starts_with('@')) return name;
  std::string_view rest = name.substr(1);
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos && all_digits(rest.substr(at + 1))) {
    rest = rest.substr(0, at);
  }
  return rest;
}

// An ELF symbol's name and version, as "glob@@GLIBC_2.27" (the default
// version) or "glob@GLIBC_2.2.5" hold them. What follows an "@" in a
// 32-bit Windows name is a count of bytes ("_WinMain@16"), no version.
struct versioned_name {
  std::string_view plain;
  bool default_version = false;
};

std::optional<versioned_name> split_version(std::string_view name) {
  const std::size_t at = name.find('@', 1);
  if (at == std::string_view::npos) return std::nullopt;
  const bool default_version = name.substr(at).starts_with("@@");
  const std::string_view version = name.substr(at + (default_version ? 2 : 1));
  if (version.empty() || all_digits(version)) return std::nullopt;
  return versioned_name{.plain = name.substr(0, at), .default_version = default_version};
}

}  // namespace

std::vector<std::size_t> functions_of_some_version(const database& db, std::string_view wanted) {
  std::vector<std::size_t> named;
  std::vector<std::size_t> defaults;
  for (std::size_t i = 0; i < db.functions.size(); ++i) {
    const auto split = split_version(db.functions[i].name);
    if (!split || split->plain != wanted) continue;
    named.push_back(i);
    if (split->default_version) defaults.push_back(i);
  }
  return named.size() > 1 && !defaults.empty() ? defaults : named;
}

namespace {

// "ns::f(int)" also answers to "ns::f".
std::string_view without_parameters(std::string_view name) {
  const std::size_t open = name.find('(');
  return open == std::string_view::npos || open == 0 ? name : name.substr(0, open);
}

}  // namespace

std::optional<std::string> demangled_name(std::string_view name) {
  const std::string mangled(name);
  std::string plain = demangle(mangled);
  if (plain == mangled && mangled.starts_with('_')) {
    // 32-bit Windows C++ names carry one more leading underscore.
    plain = demangle(mangled.substr(1));
    if (plain == mangled.substr(1)) return std::nullopt;
  }
  if (plain == mangled) return std::nullopt;
  return plain;
}

bool name_answers_to(std::string_view name, std::string_view wanted) {
  if (wanted.empty()) return false;
  const auto answers = [wanted](std::string_view text) {
    if (const auto plain = demangled_name(text)) return *plain == wanted || without_parameters(*plain) == wanted;
    return undecorated(text) == wanted;
  };
  const auto split = split_version(name);
  return answers(name) || (split && answers(split->plain));
}

std::vector<std::size_t> functions_named(const database& db, std::string_view wanted) {
  std::vector<std::size_t> named;
  for (std::size_t i = 0; i < db.functions.size(); ++i) {
    if (db.functions[i].name == wanted) named.push_back(i);
  }
  if (!named.empty()) return named;
  named = functions_of_some_version(db, wanted);
  if (!named.empty()) return named;
  for (std::size_t i = 0; i < db.functions.size(); ++i) {
    if (name_answers_to(db.functions[i].name, wanted)) named.push_back(i);
  }
  return named;
}

}  // namespace kernel
