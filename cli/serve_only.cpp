// qtrell-serve's one command, run by `qtrell serve`.
#include "cli/commands.h"

namespace cli {

std::span<const command_entry* const> program_commands() {
  static const command_entry* const commands[] = {&SERVE_COMMAND};
  return commands;
}

}  // namespace cli
