// qtrell: the plug-in run by a stand-in host of its own, from the command
// line.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <new>
#include <span>

#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "cli/version_line.h"
#include "common/system_memory.h"
#include "common/usage_error.h"

namespace {

// Ends the process once a command is done. Freeing the whole database one
// item at a time would only cost time the system spends anyway when it
// takes the process's memory back, so the output is flushed and the process
// ends without destroying anything. Sanitizer builds destroy everything, so
// that leaks still show.
int finish(int status) {
#ifdef QTRELL_DESTROY_AT_EXIT
  return status;
#else
  std::cout.flush();
  std::cerr.flush();
  // Each command has checked its own output already: nothing is left to say.
  (void)std::fflush(nullptr);
  std::_Exit(status);
#endif
}

// Runs the command that the words name, and returns its exit status.
int run(int argc, char** argv) {
  CLI::App app{"Draws the control-flow graph of one x86 function as a GDL file, running the "
               "graph plug-in in a stand-in host.",
               "qtrell"};
  app.set_version_flag("--version", cli::VERSION_LINE, "Show the version and exit");
  app.footer("Each command's --help (qtrell COMMAND --help) lists its options, their defaults and\n"
             "its exit statuses; every command exits with status 2 for a usage error.");
  // At most one; none is reported below, after an unknown word is.
  app.require_subcommand(0, 1);
  app.fallthrough();  // --version and --help also work after a subcommand

  int status = 0;
  cli::add_commands(app, status, std::span<char* const>(argv, static_cast<std::size_t>(argc)));

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& shown) {
    return finish(app.exit(shown));
  } catch (const CLI::ParseError& failure) {
    return kernel::report_usage_error(failure.what());
  }
  if (app.get_subcommands().empty()) {
    return kernel::report_usage_error("a command is required (graph, fingerprint, functions, export, diff, render or serve); "
                                   "see qtrell --help");
  }
  return finish(status);
}

}  // namespace

// Nothing escapes: whatever a command did not catch ends it with one line.
int main(int argc, char** argv) {
  kernel::give_large_blocks_pages_of_their_own();
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    (void)std::fputs("qtrell: out of memory\n", stderr);
  } catch (const std::exception& failure) {
    (void)std::fprintf(stderr, "qtrell: %s\n", failure.what());
  } catch (...) {
    (void)std::fputs("qtrell: an unknown failure\n", stderr);
  }
  return kernel::EXIT_USAGE;
}
