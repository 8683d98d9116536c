// qtrell export: a database written as a database file, to read or edit;
// loading it again gives the same functions, items and texts.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

#include "cli/commands.h"
#include "cli/database_output.h"
#include "cli/database_source.h"
#include "common/file_replacement.h"
#include "common/usage_error.h"
#include "loader/function_ends.h"
#include "kernel/database_file.h"

namespace cli {
namespace {

struct export_arguments {
  database_argument database;
  std::string output;  // empty: standard output
};

// Hands each piece of the file to a descriptor; keeps the error of the
// first write that fails.
struct descriptor_sink {
  int descriptor = -1;
  int error = 0;

  bool write(std::string_view piece) {
    while (!piece.empty()) {
      const ssize_t count = ::write(descriptor, piece.data(), piece.size());
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) {
        error = count < 0 ? errno : EIO;
        return false;
      }
      piece.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
  }

  // Writes db's file to the descriptor; false when a write failed.
  bool write_database(kernel::database& db) {
    return kernel::write_database_file(db, [this](std::string_view piece) { return write(piece); });
  }
};

// Written beside the target and renamed over it, so that a failed export
// leaves no half-written file; a device or a pipe is written as it is.
int write_file(const std::string& path, kernel::database& db, const kernel::name_changes& renamed = {}) {
  kernel::file_replacement file(path);
  if (!file.is_open()) return kernel::report_usage_error(file.error());
  const bool written = kernel::write_database_file(
      db, [&file](std::string_view piece) { return file.write(piece); }, renamed);
  if (!written) file.note_failure(EIO);
  if (const std::string why = file.commit(); !why.empty()) return kernel::report_usage_error(path + ": " + why);
  return kernel::EXIT_GRAPH_SHOWN;
}

int run_export(const export_arguments& arguments) {
  load_result loaded = load_database(arguments.database.path, arguments.database.options);
  if (!loaded.db) return kernel::report_usage_error(loaded.error);
  kernel::binary::settle_function_ends(*loaded.db);
  if (!arguments.output.empty()) return write_file(arguments.output, *loaded.db);
  descriptor_sink sink{.descriptor = STDOUT_FILENO, .error = 0};
  if (!sink.write_database(*loaded.db)) {
    return kernel::report_usage_error(std::string("cannot write to standard output: ") + std::strerror(sink.error));
  }
  return kernel::EXIT_GRAPH_SHOWN;
}

}  // namespace

int write_database_to_file(const std::string& path, kernel::database& db, const kernel::name_changes& renamed) {
  kernel::binary::settle_function_ends(db);
  return write_file(path, db, renamed);
}

static void add_export_options(CLI::App* command, int& status, std::span<char* const> /*command_line*/) {
  command->footer(
      "Exit status: 0 when the database file was written, 2 for a usage error, a database\n"
      "that cannot be loaded, or an output that cannot be written (no half-written file\n"
      "is left under its name).");
  auto arguments = std::make_shared<export_arguments>();
  arguments->database.add_to(*command);
  command->add_option("--output", arguments->output, "Write to this file instead of standard output")
      ->type_name("FILE");
  command->callback([arguments, &status] { status = run_export(*arguments); });
}

const command_entry EXPORT_COMMAND{
    "export", "Write the database as a database file (JSON), to read or edit",
    add_export_options};

}  // namespace cli
