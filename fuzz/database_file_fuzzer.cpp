// Loads any bytes as a database file and, when they load, has the plug-in
// graph every function and writes the database back, as `qtrell graph` and
// `qtrell export` would.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kernel/database_file.h"
#include "kernel/host_state.h"
#include "plugin/plugin.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kernel::loaded_database loaded = kernel::parse_database_file(text, "input");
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
  (void)kernel::database_file_text(host.db);
  kernel::install_database(kernel::database{});
  return 0;
}
