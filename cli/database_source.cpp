#include "cli/database_source.h"

#include "kernel/database_file.h"

namespace cli {

void database_argument::add_to(CLI::App& command) {
  command.add_option("DATABASE", path, "The database file to load")->required()->type_name("FILE");
}

load_result load_database(const std::string& path, const load_options& /*options*/) {
  kernel::loaded_database loaded = kernel::load_database_file(path);
  return {std::move(loaded.db), std::move(loaded.error)};
}

}  // namespace cli
