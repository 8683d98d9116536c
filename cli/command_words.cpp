#include "cli/commands.h"

#include <string_view>

namespace cli {
namespace {

// The command's word: the first one that is no option (qtrell itself has
// only --help and --version, which take no value).
std::string_view named_command(std::span<char* const> command_line) {
  for (const char* word : command_line.subspan(command_line.empty() ? 0 : 1)) {
    if (word[0] != '-') return word;
  }
  return {};
}

// Whether a word asks for help, whose text lists every command.
bool asks_for_help(std::span<char* const> command_line) {
  for (const char* word : command_line.subspan(command_line.empty() ? 0 : 1)) {
    const std::string_view w = word;
    if (w == "-h" || w == "--help" || w == "--help-all") return true;
  }
  return false;
}

}  // namespace

void add_commands(CLI::App& app, int& status, std::span<char* const> command_line) {
  const std::string_view named = named_command(command_line);
  // A command line of options alone (--version, or none that names a
  // command) needs no command: making them costs more than all the rest
  // of such a run.
  if (named.empty() && !asks_for_help(command_line)) return;
  for (const command_entry* entry : program_commands()) {
    CLI::App* command = app.add_subcommand(entry->name, entry->description);
    if (named == entry->name) entry->add_options(command, status, command_line);
  }
}

}  // namespace cli
