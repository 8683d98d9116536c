// Opens any bytes as a binary, lists its functions and has the plug-in graph
// every one of them, as the host would on each function in turn.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/graph_every_function.h"
#include "kernel/binary/binary_loader.h"
#include "kernel/binary/function_ends.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  kernel::binary::loaded_binary loaded = kernel::binary::load_binary_bytes(bytes, "input", {});
  if (!loaded) return 0;

  kernel::host_state& host = fuzz::graph_every_function(std::move(*loaded.db));
  kernel::binary::settle_function_ends(host.db);
  kernel::install_database(kernel::database{});
  return 0;
}
