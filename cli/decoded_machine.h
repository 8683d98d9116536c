// functions and fingerprint read a binary's x86 code alone, as the plug-in
// does: a binary of another processor has no instructions here, and its
// functions would all share the fingerprint of no code. A database file
// gives its own items, whatever its processor.
#pragma once

#include <string>

#include "kernel/database.h"

namespace cli {

// The processor module the plug-in accepts.
inline constexpr const char* X86_PROCESSOR = "metapc";

// Writes one line saying that the binary `path` holds code of another
// processor and returns the status of a run that ended without output;
// returns 0 and writes nothing for x86 and for database files.
int refuse_other_processor(const std::string& path, const kernel::database& db);

}  // namespace cli
