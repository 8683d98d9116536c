/*
 * Adds the --demangle flag and chooses the printed form of a name, which stays unchanged if it
 * cannot be demangled.
 */
#include "cli/shown_name.h"

#include "kernel/function_names.h"

namespace cli {

void name_style::add_option(CLI::App& command) {
  command.add_flag("--demangle", demangle, "Print C++ names demangled");
}

std::string name_style::shown(std::string_view name) const {
  if (demangle) {
    if (auto plain = kernel::demangled_name(name)) return std::move(*plain);
  }
  return std::string(name);
}

}  // namespace cli
