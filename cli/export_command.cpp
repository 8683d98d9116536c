// qtrell export: a database written as a database file, to read or edit;
// loading it again gives the same functions, items and texts.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/commands.h"
#include "cli/database_source.h"
#include "cli/usage_error.h"
#include "kernel/binary/function_ends.h"
#include "kernel/database_file.h"

namespace cli {
namespace {

struct export_arguments {
  database_argument database;
  std::string output;  // empty: standard output
};

bool write_all(int descriptor, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t count = ::write(descriptor, text.data() + written, text.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    written += static_cast<std::size_t>(count);
  }
  return true;
}

// The mode a newly created file gets: what the user's umask leaves of 0666.
mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Writes beside the target and renames over it, so that a failed export
// leaves no half-written file. mkstemp makes the file private; it gets the
// mode any new file would before it takes the target's place.
int write_file(const std::string& path, const std::string& text) {
  std::string temporary = path + ".XXXXXX";
  const int descriptor = ::mkstemp(temporary.data());
  if (descriptor < 0) return report_usage_error(path + ": cannot create: " + std::strerror(errno));
  ::fchmod(descriptor, new_file_mode());
  const bool written = write_all(descriptor, text);
  const int write_error = errno;
  const bool closed = ::close(descriptor) == 0;
  if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = !written ? write_error : errno;
    std::remove(temporary.c_str());
    return report_usage_error(path + ": cannot write: " + std::strerror(error));
  }
  return EXIT_GRAPH_SHOWN;
}

int run_export(const export_arguments& arguments) {
  load_result loaded = load_database(arguments.database.path, arguments.database.options);
  if (!loaded.db) return report_usage_error(loaded.error);
  kernel::binary::settle_function_ends(*loaded.db);
  const std::string text = kernel::database_file_text(*loaded.db);
  if (!arguments.output.empty()) return write_file(arguments.output, text);
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    return report_usage_error("cannot write to standard output");
  }
  return EXIT_GRAPH_SHOWN;
}

}  // namespace

void add_export_command(CLI::App& app, int& status) {
  CLI::App* command =
      app.add_subcommand("export", "Write the database as a database file (JSON), to read or edit");
  auto arguments = std::make_shared<export_arguments>();
  arguments->database.add_to(*command);
  command->add_option("--output", arguments->output, "Write to this file instead of standard output")
      ->type_name("FILE");
  command->callback([arguments, &status] { status = run_export(*arguments); });
}

}  // namespace cli
