// Work spread over the processors: decoding and formatting are the bulk of
// reading a binary, and every region, every instruction's text, is work of
// its own.
#pragma once

#include <cstddef>
#include <functional>

namespace kernel::binary {

// Runs work(i) for every i in [0, count), on up to `threads` threads, the
// calling one among them, each thread taking the next `per_take` indexes in
// order whenever it becomes free (more than one spares the threads a
// shared counter at every small item). The threads besides the calling one
// are the run's helpers (helper_threads.h). Within a work item, or when no
// more thread can be had, the work runs on the calling thread alone. The first exception a
// work item throws stops the others from starting and is thrown again here
// once all threads have finished.
void spread_over_threads(std::size_t count, std::size_t threads, const std::function<void(std::size_t)>& work,
                         std::size_t per_take = 1);

// Indexes a thread takes at once so that each of `threads` threads takes
// about `takes` times from `count` items.
std::size_t per_take_for(std::size_t count, std::size_t threads, std::size_t takes = 16);

// The threads worth starting for `units` units of work of `per_thread`
// units each, at most one per processor; 1 at least, and 1 within a
// work item of spread_over_threads.
std::size_t threads_for(std::size_t units, std::size_t per_thread);

// From now on threads_for gives at most `most` (1 at least): a run that must
// take the same paths on every machine, a fuzz run, takes one.
void limit_threads(std::size_t most);

}  // namespace kernel::binary
