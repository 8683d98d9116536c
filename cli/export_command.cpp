// qtrell export: a database written as a database file, to read or edit;
// loading it again gives the same functions, items and texts.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/commands.h"
#include "cli/database_output.h"
#include "cli/database_source.h"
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
  bool write_database(kernel::database& db, const kernel::name_changes& renamed = {}) {
    return kernel::write_database_file(db, [this](std::string_view piece) { return write(piece); }, renamed);
  }
};

// The mode a newly created file gets: what the user's umask leaves of 0666.
mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

int cannot_write(const std::string& path, int error) {
  return kernel::report_usage_error(path + ": cannot write: " + std::strerror(error));
}

// A device or a pipe is written as it is: it cannot be replaced by renaming.
int write_in_place(const std::string& path, kernel::database& db, const kernel::name_changes& renamed) {
  descriptor_sink sink{.descriptor = ::open(path.c_str(), O_WRONLY | O_CLOEXEC), .error = 0};
  if (sink.descriptor < 0) return cannot_write(path, errno);
  const bool written = sink.write_database(db, renamed);
  const bool closed = ::close(sink.descriptor) == 0;
  if (!written || !closed) return cannot_write(path, !written ? sink.error : errno);
  return kernel::EXIT_GRAPH_SHOWN;
}

// The file that writing to path writes: the end of its symbolic links, so
// that renaming replaces that file and leaves the links as they are. A
// link that goes round in a loop is left for the write to report.
std::filesystem::path link_target(const std::string& path) {
  constexpr int MAX_LINKS = 40;  // as the system follows them
  std::filesystem::path at = path;
  for (int followed = 0; followed < MAX_LINKS; ++followed) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(at, error))) return at;
    const std::filesystem::path target = std::filesystem::read_symlink(at, error);
    if (error) return at;
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  return at;
}

// Writes beside the target and renames over it, so that a failed export
// leaves no half-written file. mkstemp makes the file private; it gets the
// mode any new file would before it takes the target's place. Errors name
// the path as the user gave it.
int write_file(const std::string& path, kernel::database& db, const kernel::name_changes& renamed = {}) {
  const std::string target = link_target(path).string();
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0) {
    if (!S_ISREG(existing.st_mode)) {
      return S_ISDIR(existing.st_mode) ? cannot_write(path, EISDIR) : write_in_place(path, db, renamed);
    }
  } else if (errno != ENOENT) {
    return cannot_write(path, errno);
  }
  std::string temporary = target + ".XXXXXX";
  descriptor_sink sink{.descriptor = ::mkstemp(temporary.data()), .error = 0};
  if (sink.descriptor < 0) return kernel::report_usage_error(path + ": cannot create: " + std::strerror(errno));
  const bool private_mode_lifted = ::fchmod(sink.descriptor, new_file_mode()) == 0;
  const int mode_error = errno;
  const bool written = private_mode_lifted && sink.write_database(db, renamed);
  const bool closed = ::close(sink.descriptor) == 0;
  if (!written || !closed || std::rename(temporary.c_str(), target.c_str()) != 0) {
    const int error = !private_mode_lifted ? mode_error : !written ? sink.error : errno;
    (void)std::remove(temporary.c_str());
    return cannot_write(path, error);
  }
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
