#include "kernel/shared_lookups.h"

#include <array>
#include <cstddef>
#include <functional>

namespace kernel {
namespace {

thread_local shared_lookups* open_scope = nullptr;

// Locks for the regions, shared out by address: threads that decode
// different regions rarely wait for one another.
constexpr std::size_t DECODING_LOCKS = 4096;
std::array<decoding_mutex, DECODING_LOCKS> decoding_locks;

}  // namespace

shared_lookups::shared_lookups() noexcept : outer_(open_scope) { open_scope = this; }

shared_lookups::~shared_lookups() { open_scope = outer_; }

shared_lookups* shared_lookups::on_this_thread() noexcept { return open_scope; }

decoding_mutex& shared_lookups::decoding_lock(const region& r) noexcept {
  return decoding_locks[std::hash<const region*>{}(&r) % DECODING_LOCKS];
}

}  // namespace kernel
