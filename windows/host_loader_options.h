// The loader's command line: the arguments of the native `qtrell graph` for
// a database file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kernel/address_selection.h"
#include "windows/standin.h"

namespace loader {

struct field_answer {
  std::string field;
  std::string value;
};

struct loader_arguments {
  std::string database;
  kernel::address_selection selection;
  std::optional<std::string> output;
  std::vector<field_answer> settings;  // --set, in order
  bool cancel = false;
  bool interactive = false;
};

// The arguments, or the exit status after a usage error (its line already
// on standard error) or --help.
struct parsed_arguments {
  std::optional<loader_arguments> arguments;
  int status = 0;
};

parsed_arguments parse_arguments(int argc, char** argv);

// The request for the kernel module; it points into `arguments` and
// `settings`, which must outlive it.
standin_request request_for(const loader_arguments& arguments,
                            std::vector<standin_setting>& settings);

}  // namespace loader
