// qtrell export: needs the binary loader, which is not built yet.
#include <cstdio>

#include "cli/commands.h"
#include "cli/usage_error.h"

namespace cli {

void add_export_command(CLI::App& app, int& status) {
  CLI::App* command = app.add_subcommand("export", "Not available yet: needs the binary loader");
  command->allow_extras();
  command->callback([&status] {
    std::fputs("qtrell: export: needs a binary loader, not built yet\n", stderr);
    status = EXIT_USAGE;
  });
}

}  // namespace cli
