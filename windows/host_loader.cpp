// qtrell-host: plays the host for the Windows plug-in module. It sets up the
// stand-in kernel ida.wll (linked in, as the host's executable is), loads
// qtrell.plw, reads its descriptor PLUGIN and calls its entries in the
// host's order. Statuses and errors are those of the native `qtrell graph`.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "common/usage_error.h"
#include "plugin/plugin.h"
#include "windows/host_loader_options.h"
#include "windows/standin.h"

namespace {

constexpr const char* PLUGIN_MODULE = "qtrell.plw";

// The host shows text exactly as formatted; text mode would turn each line
// feed into a carriage return and a line feed.
void use_binary_output() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

struct module_deleter {
  void operator()(HMODULE module) const noexcept { FreeLibrary(module); }
};
using loaded_module = std::unique_ptr<std::remove_pointer_t<HMODULE>, module_deleter>;

int run_plugin(const plugin_descriptor& plugin) {
  if (plugin.interface_version != PLUGIN_INTERFACE_VERSION) {
    return kernel::report_usage_error("the plug-in's interface version is " +
                                   std::to_string(plugin.interface_version) + ", not " +
                                   std::to_string(PLUGIN_INTERFACE_VERSION));
  }
  // A plug-in that declines the database is unloaded without its term entry.
  if (plugin.init_entry() == 0) return kernel::EXIT_NO_GRAPH;
  plugin.run_entry(0);
  plugin.term_entry();
  return standin_run_status();
}

int load_and_run_plugin() {
  const loaded_module module{LoadLibraryA(PLUGIN_MODULE)};
  if (!module) {
    return kernel::report_usage_error(std::string("cannot load ") + PLUGIN_MODULE + " (error " +
                                   std::to_string(GetLastError()) + ")");
  }
  const FARPROC exported = GetProcAddress(module.get(), "PLUGIN");
  if (exported == nullptr) {
    return kernel::report_usage_error(std::string(PLUGIN_MODULE) + " does not export PLUGIN");
  }
  // PLUGIN is data: the export's address is the descriptor's.
  return run_plugin(*reinterpret_cast<const plugin_descriptor*>(exported));
}

int run(int argc, char** argv) {
  const loader::parsed_arguments parsed = loader::parse_arguments(argc, argv);
  if (!parsed.arguments) return parsed.status;
  std::vector<standin_setting> settings;
  const standin_request request = loader::request_for(*parsed.arguments, settings);
  if (const std::int32_t status = standin_setup(&request); status != 0) return status;
  return load_and_run_plugin();
}

}  // namespace

int main(int argc, char** argv) {
  use_binary_output();
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("qtrell: out of memory\n", stderr);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "qtrell: %s\n", failure.what());
  }
  return kernel::EXIT_USAGE;
}
