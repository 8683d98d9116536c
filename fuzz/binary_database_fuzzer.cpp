// Opens any bytes as a binary, lists its functions and has the plug-in graph
// every one of them, as the host would on each function in turn.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kernel/binary/binary_loader.h"
#include "kernel/binary/function_ends.h"
#include "kernel/host_state.h"
#include "plugin/plugin.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  kernel::binary::loaded_binary loaded = kernel::binary::load_binary_bytes(bytes, "input", {});
  if (!loaded) return 0;

  kernel::ui_settings ui;
  ui.output_path = "/dev/null";
  ui.echo_messages = false;
  kernel::install_database(std::move(*loaded.db), ui);
  kernel::host_state& host = kernel::host();
  for (const kernel::function& f : host.db.functions) {
    host.ui.current_address = f.start;
    if (PLUGIN.init_entry() != 0) PLUGIN.run_entry(0);
  }
  kernel::binary::settle_function_ends(host.db);
  kernel::install_database(kernel::database{});
  return 0;
}
