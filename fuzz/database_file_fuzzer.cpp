// Loads any bytes as a database file and, when they load, has the plug-in
// graph every function and writes the database back, as `qtrell graph` and
// `qtrell export` would; what was written must load as the same database.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/round_trip.h"
#include "loader/work_spread.h"

// On one thread the same inputs reach the same code on every machine, so a
// run from a fixed seed finds the same inputs wherever it runs.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  kernel::binary::limit_threads(1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto fault = fuzz::database_file_round_trip(text)) fuzz::abort_on_fault("database_file_fuzzer", *fault);
  return 0;
}
