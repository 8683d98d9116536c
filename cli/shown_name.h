// --demangle: names as a C++ programmer wrote them. Only what is printed
// changes; the database, its texts and digests keep the symbol's own name.
#pragma once

#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

namespace cli {

struct name_style {
  bool demangle = false;

  void add_option(CLI::App& command);
  // The name as it is printed: demangled when asked and it is mangled.
  [[nodiscard]] std::string shown(std::string_view name) const;
};

}  // namespace cli
