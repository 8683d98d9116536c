// functions and fingerprint work on x86 code alone, as the plug-in does: a
// database of another processor has no instructions to measure, and its
// functions would all share the fingerprint of no code.
#pragma once

#include <string>

#include "kernel/database.h"

namespace cli {

// The processor module the plug-in accepts.
inline constexpr const char* X86_PROCESSOR = "metapc";

// Writes one line saying that `path` holds code of another processor and
// returns the status of a run that ended without output; returns 0 and
// writes nothing for x86.
int refuse_other_processor(const std::string& path, const kernel::database& db);

}  // namespace cli
