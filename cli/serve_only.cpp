// qtrell-serve's one command, run by `qtrell serve`.
#include "cli/commands.h"

namespace cli {

void add_commands(CLI::App& app, int& status, std::span<char* const> command_line) {
  add_serve_command(app, status, command_line);
}

}  // namespace cli
