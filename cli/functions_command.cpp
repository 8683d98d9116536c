// qtrell functions: needs the binary loader, which is not built yet.
#include <cstdio>

#include "cli/commands.h"
#include "cli/usage_error.h"

namespace cli {

void add_functions_command(CLI::App& app, int& status) {
  CLI::App* command = app.add_subcommand("functions", "Not available yet: needs the binary loader");
  command->allow_extras();
  command->callback([&status] {
    std::fputs("qtrell: functions: needs a binary loader, not built yet\n", stderr);
    status = EXIT_USAGE;
  });
}

}  // namespace cli
