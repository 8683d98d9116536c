// qtrell's commands.
#include "cli/commands.h"

namespace cli {

// The span refers to the array without owning it, so the array is static; a plain local would be
// gone once the function returns.
std::span<const command_entry* const> program_commands() {
  static const command_entry* const commands[] = {&GRAPH_COMMAND,  &FINGERPRINT_COMMAND, &FUNCTIONS_COMMAND,
                                                  &EXPORT_COMMAND, &DIFF_COMMAND,        &RENDER_COMMAND,
                                                  &SERVE_COMMAND,  &INDEX_COMMAND,       &SEARCH_COMMAND};
  return commands;
}

}  // namespace cli
