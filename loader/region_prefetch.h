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

// Runs work on each of `regions`, on one thread for every `bytes_per_thread`
// of their code and at most one per processor, the largest regions first,
// so that no thread is left with a big one at the end while the others
// wait. `work` must be safe to run on several regions at once.
void spread_over_regions(std::span<region* const> regions, std::size_t bytes_per_thread,
                         const std::function<void(region&)>& work);

}  // namespace kernel::binary
