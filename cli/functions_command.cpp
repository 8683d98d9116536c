// qtrell functions: start, end and name of every function of a database.
#include <cstdio>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/database_source.h"
#include "cli/decoded_machine.h"
#include "cli/shown_name.h"
#include "common/usage_error.h"
#include "loader/function_ends.h"
#include "common/hex_text.h"
#include "common/json_line.h"
#include "common/printable_name.h"

namespace cli {
namespace {

struct functions_arguments {
  database_argument database;
  name_style names;
  bool json = false;
};

void print_function(const kernel::function& f, const std::string& name, bool json) {
  if (json) {
    kernel::print_json_line({{"start", kernel::hex8(f.start)}, {"end", kernel::hex8(f.end)}, {"name", name}});
  } else {
    std::printf("%08x %08x %s\n", f.start, f.end, kernel::printable_name(name).c_str());
  }
}

int run_functions(const functions_arguments& arguments) {
  load_result loaded = load_database(arguments.database.path, arguments.database.options);
  if (!loaded.db) return kernel::report_usage_error(loaded.error);
  if (const int refused = refuse_other_processor(arguments.database.path, *loaded.db)) return refused;
  kernel::binary::settle_function_ends(*loaded.db);
  for (const kernel::function& f : loaded.db->functions) {
    print_function(f, arguments.names.shown(f.name), arguments.json);
  }
  return std::fflush(stdout) == 0 ? 0 : kernel::report_usage_error("cannot write to standard output");
}

}  // namespace

static void add_functions_options(CLI::App* command, int& status, std::span<char* const> /*command_line*/) {
  command->footer("Each line: \"%08x %08x %s\": start, end (the first address after it), name.\n" +
                  std::string(kernel::PRINTABLE_NAME_HELP) +
                  "\nExit status: 0 when every line was printed, 1 when the binary's processor is not\n"
                  "x86, 2 for a usage error, a database that cannot be loaded, or standard output\n"
                  "that cannot be written.");
  auto arguments = std::make_shared<functions_arguments>();
  arguments->database.add_to(*command);
  arguments->names.add_option(*command);
  command->add_flag("--json", arguments->json, "One JSON object per line (start, end, name) instead");
  command->callback([arguments, &status] { status = run_functions(*arguments); });
}

const command_entry FUNCTIONS_COMMAND{
    "functions", "Print start, end and name of every function",
    add_functions_options};

}  // namespace cli
