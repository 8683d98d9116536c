// qtrell serve: its arguments, checked by qtrell itself, so that help and
// usage errors read as every other command's.
#include <memory>

#include "cli/commands.h"
#include "cli/serve_arguments.h"

namespace cli {

// Declares the arguments of the graph browser and hands them to serve once they have been parsed
// and checked. The callback passes on the original command line as well, because an implementation
// of serve that starts another program needs it unparsed. The arguments are shared with the
// callback, which runs after this function has returned.
static void add_serve_options(CLI::App* command, int& status, std::span<char* const> command_line) {
  command->footer(
      "Prints \"qtrell: serving FILE at http://ADDRESS:PORT/\" and serves until interrupted.\n"
      "Only GET requests are answered, and only with what the server makes itself.\n\n"
      "Exit status: 0 when stopped by an interrupt (Ctrl-C) or SIGTERM, 1 when the\n"
      "plug-in declines the database, 2 for a usage error, a database or index that\n"
      "cannot be loaded, or an address and port that cannot be listened on.");
  auto arguments = std::make_shared<serve_arguments>();
  arguments->database.add_to(*command);
  command->add_option("--port", arguments->port, "The port to listen on (0, the default, picks a free one)")
      ->type_name("N")
      ->check(CLI::Range(0, 65535));
  command->add_option("--bind", arguments->bind, "The address to listen on (default 127.0.0.1, this machine only)")
      ->type_name("ADDRESS");
  command->add_flag("--open", arguments->open, "Open the page in the desktop's browser (through xdg-open)");
  // The same helper as the render command uses, so both take the same default and refuse zero.
  add_max_blocks_option(*command, arguments->max_blocks);
  command->add_option("--index", arguments->index,
                      "List each function's matches in this index (qtrell index add); those in FILE itself are links")
      ->type_name("INDEX");
  // The span is copied, but not the strings it views: they and status must last until the callback
  // runs.
  command->callback([arguments, &status, command_line] { status = serve(*arguments, command_line); });
}

const command_entry SERVE_COMMAND{
    "serve", "Browse every function's graph in a web browser, served from this machine",
    add_serve_options};

}  // namespace cli
