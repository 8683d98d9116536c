// Lookups of one database from several threads at once. The analysis of
// many functions runs on every processor, each thread asking the host its
// own questions; the answers come from regions decoded before the threads
// start, and nothing may change the database while they ask:
//   - each thread that opens a scope keeps its own recent items, so that a
//     lookup writes nothing that another thread reads;
//   - an item's texts, made on first ask, are published to it once with an
//     atomic compare-and-swap (see item_details), the one write that threads
//     share;
//   - a region not decoded yet is decoded by the first thread that touches
//     it, when the database's decoder may run on several threads at once
//     (it has decode_regions): filled aside under a lock and published with
//     its flag, so that another thread sees none of its items or all of
//     them. Where it may not, or decoding fails, the region reads as empty
//     and the scope notes the miss: its caller throws the work away and
//     does it again alone, outside any scope, where the region is decoded
//     on first touch as always.
// Open scopes only while no thread releases or installs regions.
#pragma once

#include <atomic>

#include "kernel/database.h"

namespace kernel {

// The lock a thread holds while it decodes a region in a scope: one byte,
// so that thousands of them share a page or two, which the threads that
// first take them do not all fault in at once. A thread that finds it
// held sleeps until it is let go. The Windows stand-in host's kernel runs
// on one thread, and its C++ library (the win32 thread model) has no way
// to wait: there it is a lock that holds nothing.
#if defined(_GLIBCXX_HAS_GTHREADS) || !defined(__GLIBCXX__)
class decoding_mutex {
 public:
  void lock() noexcept {
    while (held_.exchange(true, std::memory_order_acquire)) held_.wait(true, std::memory_order_relaxed);
  }
  void unlock() noexcept {
    held_.store(false, std::memory_order_release);
    held_.notify_one();
  }

 private:
  std::atomic<bool> held_{false};
};
#else
struct decoding_mutex {
  void lock() noexcept {}
  void unlock() noexcept {}
};
#endif

class shared_lookups {
 public:
  shared_lookups() noexcept;  // opens the scope on this thread
  ~shared_lookups();
  shared_lookups(const shared_lookups&) = delete;
  shared_lookups& operator=(const shared_lookups&) = delete;

  // Whether a lookup in this scope touched a region not decoded.
  [[nodiscard]] bool missed() const noexcept { return missed_; }
  // Regions that overlap [start, end), first touched in this scope, are
  // decoded with their texts (through decode_regions, on this thread):
  // for the code whose every text the work will ask for. Others get
  // their texts item by item, as they are asked for.
  void make_texts_on_touch(addr_t start, addr_t end) noexcept {
    texts_start_ = start;
    texts_end_ = end;
  }
  [[nodiscard]] bool texts_on_touch(const region& r) const noexcept {
    return r.start < texts_end_ && texts_start_ < r.end;
  }

  // ---- for the database's lookups ----
  // The scope open on this thread, or null.
  [[nodiscard]] static shared_lookups* on_this_thread() noexcept;
  [[nodiscard]] recent_items& recent() noexcept { return recent_; }
  void note_miss() noexcept { missed_ = true; }
  // Whether this thread is decoding a region for the scope: a decoder that
  // looked something up in a region not decoded would wait on itself.
  bool decoding = false;
  // The lock a thread holds while it decodes r.
  [[nodiscard]] static decoding_mutex& decoding_lock(const region& r) noexcept;

 private:
  recent_items recent_;
  bool missed_ = false;
  addr_t texts_start_ = 0;
  addr_t texts_end_ = 0;
  shared_lookups* outer_;
};

}  // namespace kernel
