// Opens any bytes as a binary and, when they load, has the plug-in graph
// every function, as the host would on each in turn, and exports the
// database; the export must load as the same functions and items, with the
// same fingerprints.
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
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto fault = fuzz::binary_export_round_trip(bytes)) fuzz::abort_on_fault("binary_database_fuzzer", *fault);
  return 0;
}
