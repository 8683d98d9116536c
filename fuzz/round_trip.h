// The properties the fuzz targets check beyond "nothing crashes": what the
// database file writer writes loads as the same database, and the export of
// a binary loads as the binary's database with the same fingerprints.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fuzz {

// Loads text as a database file and, when it loads, has the plug-in graph
// every function, writes the database back and loads what was written. The
// fault in one line when that second load is refused or gives another
// database, or when writing it again gives another text; nullopt when the
// text does not load or the round trip holds.
std::optional<std::string> database_file_round_trip(std::string_view text);

// Loads bytes as a binary and, when it loads, has the plug-in graph every
// function and exports it as `qtrell export` does. The fault in one line
// when the export is refused, loads as other functions or items, or gives
// other fingerprints than the binary (as `qtrell fingerprint` prints them
// for either); nullopt when the bytes do not load or the round trip holds.
std::optional<std::string> binary_export_round_trip(std::string_view bytes);

// Says the fault on standard error and aborts, for the fuzzer to keep the
// input that shows it.
[[noreturn]] void abort_on_fault(std::string_view target, std::string_view fault);

}  // namespace fuzz
