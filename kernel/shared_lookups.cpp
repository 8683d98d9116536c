#include "kernel/shared_lookups.h"

namespace kernel {
namespace {

thread_local shared_lookups* open_scope = nullptr;

}  // namespace

shared_lookups::shared_lookups() noexcept : outer_(open_scope) { open_scope = this; }

shared_lookups::~shared_lookups() { open_scope = outer_; }

shared_lookups* shared_lookups::on_this_thread() noexcept { return open_scope; }

}  // namespace kernel
