// qtrell's commands.
#include "cli/commands.h"

namespace cli {

void add_commands(CLI::App& app, int& status, std::span<char* const> command_line) {
  add_graph_command(app, status);
  add_fingerprint_command(app, status);
  add_functions_command(app, status);
  add_export_command(app, status);
  add_diff_command(app, status);
  add_render_command(app, status);
  add_serve_command(app, status, command_line);
}

}  // namespace cli
