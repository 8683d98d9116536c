/*
 * Turns the file named on the command line into a database. The options added here fill in a path
 * and load options; load_database then guesses the file's kind and hands it to the binary loader
 * or the database file reader. Both ways end in one result, a database or an error text.
 */
#include "cli/database_source.h"

#include "kernel/address_selection.h"
#include "common/usage_error.h"
#include "loader/binary_loader.h"
#include "loader/file_kind.h"
#include "kernel/database_file.h"

namespace cli {

// The option callback keeps `this` and CLI11 keeps a reference to `path`, so the object must stay
// in place until parsing is over.
void database_argument::add_to(CLI::App& command) {
  command.add_option("DATABASE", path, "The database file to load")->required()->type_name("FILE");
  command
      .add_option_function<std::string>(
          "--base", [this](const std::string& text) { options.base = kernel::parse_address(text); },
          "Load a binary's image at this address instead of its own")
      ->type_name("ADDRESS")
      ->check(kernel::address_validator());
}

load_result load_database(const std::string& path, const load_options& options) {
  const kernel::binary::file_guess guess = kernel::binary::guess_file_kind(path);
  if (guess.kind == kernel::binary::file_kind::neither) return {std::nullopt, path + ": " + guess.problem};
  if (guess.kind == kernel::binary::file_kind::binary) {
    kernel::binary::loaded_binary binary = kernel::binary::load_binary(path, {.base = options.base});
    if (!binary.note.empty()) kernel::report_line(binary.note);
    // What was left out of a damaged binary is told before anything runs on it.
    if (binary.db) {
      for (const std::string& warning : binary.warnings) kernel::report_line(warning);
    }
    return {std::move(binary.db), std::move(binary.error)};
  }
  // `options.base` plays no part here: only a binary is moved to another address.
  kernel::loaded_database loaded = kernel::load_database_file(path);
  return {std::move(loaded.db), std::move(loaded.error)};
}

}  // namespace cli
