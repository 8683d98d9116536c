// qtrell functions: start, end and name of every function of a database.
#include <cstdio>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/database_source.h"
#include "cli/listed_name.h"
#include "cli/usage_error.h"
#include "kernel/binary/function_ends.h"

namespace cli {
namespace {

int run_functions(const database_argument& database) {
  load_result loaded = load_database(database.path, database.options);
  if (!loaded.db) return report_usage_error(loaded.error);
  kernel::binary::settle_function_ends(*loaded.db);
  for (const kernel::function& f : loaded.db->functions) {
    std::printf("%08x %08x %s\n", f.start, f.end, listed_name(f.name).c_str());
  }
  return std::fflush(stdout) == 0 ? 0 : report_usage_error("cannot write to standard output");
}

}  // namespace

void add_functions_command(CLI::App& app, int& status) {
  CLI::App* command = app.add_subcommand("functions", "Print start, end and name of every function");
  command->footer("Each line: \"%08x %08x %s\": start, end (the first address after it), name.\n" +
                  std::string(LISTED_NAME_HELP));
  auto database = std::make_shared<database_argument>();
  database->add_to(*command);
  command->callback([database, &status] { status = run_functions(*database); });
}

}  // namespace cli
