// DATABASE, the first argument of the commands: the file a database is
// loaded from.
#pragma once

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "kernel/database.h"

namespace cli {

// How a file is loaded beyond its path; database files need nothing more,
// binaries add their own here.
struct load_options {
  std::optional<addr_t> base;  // --base: where a binary's image is loaded
};

struct database_argument {
  std::string path;
  load_options options;

  // Adds DATABASE, required, as the command's first positional argument.
  void add_to(CLI::App& command);
};

// A loaded database, or the one line that says what is wrong with the file.
struct load_result {
  std::optional<kernel::database> db;
  std::string error;
};

load_result load_database(const std::string& path, const load_options& options);

}  // namespace cli
