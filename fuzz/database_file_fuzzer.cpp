// Loads any bytes as a database file and, when they load, has the plug-in
// graph every function and writes the database back, as `qtrell graph` and
// `qtrell export` would.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/graph_every_function.h"
#include "kernel/database_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kernel::loaded_database loaded = kernel::parse_database_file(text, "input");
  if (!loaded) return 0;
  kernel::host_state& host = fuzz::graph_every_function(std::move(*loaded.db));
  (void)kernel::database_file_text(host.db);
  kernel::install_database(kernel::database{});
  return 0;
}
