// qtrell serve, in qtrell-serve: the graph browser, a local web page over
// one binary.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <pthread.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/serve_arguments.h"
#include "cli/serve_index_matches.h"
#include "cli/serve_interrupts.h"
#include "common/usage_error.h"
#include "loader/function_ends.h"
#include "kernel/host_state.h"
#include "plugin/plugin.h"
#include "serve/graph_server.h"
#include "viewer/sibling_program.h"

namespace cli {
namespace {

std::string url_of(const std::string& address, int port) {
  const bool ipv6 = address.find(':') != std::string::npos;
  return "http://" + (ipv6 ? "[" + address + "]" : address) + ":" + std::to_string(port) + "/";
}

// The user's browser, when the desktop has a way to open one; never needed.
// It runs detached (a grandchild, in a session of its own, with the usual
// signals), so that it outlives the server and an interrupt of it.
void open_browser(const std::string& url) {
  for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
    const std::string opener = std::string(dir) + "/xdg-open";
    if (::access(opener.c_str(), X_OK) != 0) continue;
    const pid_t child = ::fork();
    if (child == 0) {
      ::setsid();
      sigset_t none;
      sigemptyset(&none);
      pthread_sigmask(SIG_SETMASK, &none, nullptr);
      if (::fork() == 0) ::execl(opener.c_str(), "xdg-open", url.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (child > 0) (void)::waitpid(child, nullptr, 0);
    return;
  }
  (void)std::fprintf(stderr, "qtrell: no xdg-open to open a browser with; open %s yourself\n", url.c_str());
}

int run_server(const serve_arguments& arguments) {
  serve_interrupts interrupts;  // before the loader starts its threads
  server::index_lookup index_matches;
  if (!arguments.index.empty()) {
    index_lookup_result opened = open_index_lookup(arguments.index, arguments.database.path);
    if (!opened.lookup) return kernel::report_usage_error(opened.error);
    index_matches = std::move(opened.lookup);
  }
  load_result loaded = load_database(arguments.database.path, arguments.database.options);
  if (!loaded.db) return kernel::report_usage_error(loaded.error);
  // The list shows each function's true end, as `qtrell functions` does;
  // the graphs and fingerprints stay those of `qtrell graph` and
  // `qtrell fingerprint` (a test holds the server to them).
  kernel::binary::settle_function_ends(*loaded.db);
  kernel::ui_settings ui;
  ui.echo_messages = false;
  ui.print_shown_paths = false;
  kernel::install_database(std::move(*loaded.db), std::move(ui));
  if (PLUGIN.interface_version != PLUGIN_INTERFACE_VERSION) {
    return kernel::report_usage_error("the plug-in's interface version is " + std::to_string(PLUGIN.interface_version) +
                              ", not " + std::to_string(PLUGIN_INTERFACE_VERSION));
  }
  if (PLUGIN.init_entry() == 0) {
    (void)std::fputs(kernel::host().messages.c_str(), stderr);
    return kernel::EXIT_NO_GRAPH;
  }

  int status = 0;
  interrupts.defer();  // the server makes a folder, and drawings, to clean up
  {
    server::graph_server served(
        {.binary_name = std::filesystem::path(arguments.database.path).filename().string(),
         .max_blocks = arguments.max_blocks,
         .qtrell = viewer::sibling_program("qtrell"),
         .index_matches = std::move(index_matches)});
    std::string error;
    const std::optional<int> port = served.bind(arguments.bind, arguments.port, error);
    if (!port) {
      status = kernel::report_usage_error(error);
    } else {
      // An interrupt that came already stops it at once: run() returns.
      interrupts.stop_with([&served] { served.stop(); });
      const std::string url = url_of(arguments.bind, *port);
      std::printf("qtrell: serving %s at %s\n", arguments.database.path.c_str(), url.c_str());
      (void)std::fflush(stdout);  // serving goes on even where nobody reads this
      if (arguments.open) open_browser(url);
      served.run();
      interrupts.stop_with({});
    }
  }
  PLUGIN.term_entry();
  return status;
}

}  // namespace

int serve(const serve_arguments& arguments, std::span<char* const> /*command_line*/) { return run_server(arguments); }

}  // namespace cli
