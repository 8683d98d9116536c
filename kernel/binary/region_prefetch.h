// Decoding a binary's regions ahead of their first lookup, on several
// threads at once: a command that walks every function (fingerprint,
// export) spends most of its time decoding, one region after another.
#pragma once

#include <functional>
#include <span>

#include "kernel/database.h"

namespace kernel::binary {

// Decodes each of `pending` with `decode`, at most one thread per
// processor. A region whose decoding fails (out of memory) stays
// undecoded, so that its first lookup decodes it as before. `decode` must
// be safe to run on several threads at once, as a binary's decoder is.
void decode_in_parallel(std::span<region* const> pending, const std::function<void(region&)>& decode);

}  // namespace kernel::binary
