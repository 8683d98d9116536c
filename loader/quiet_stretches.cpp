/*
 * Scans the code between neighbouring known starts for possible branches once, so that later
 * queries only look up the result. The constructor first fixes where each stretch ends, then sets
 * one flag per stretch from several threads. The starts, ends and flags share one index, which is
 * also how a query gets from an address to its stretch.
 */
#include "loader/quiet_stretches.h"

#include <algorithm>

#include "loader/branch_bytes.h"
#include "loader/work_spread.h"

namespace kernel::binary {
namespace {

// Bytes worth a thread of their own: a byte takes about two nanoseconds,
// and a helper thread, once started, wakes in microseconds.
constexpr std::size_t BYTES_PER_THREAD = std::size_t{1} << 18;

}  // namespace

quiet_stretches::quiet_stretches(const address_space& space, const start_pages& known)
    : space_(space), known_(known.starts()), ends_(known_.size()), quiet_(known_.size(), 0), pages_(known) {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < known_.size(); ++i) {
    const section_map* section = space_.section_at(known_[i].address);
    // A start outside every section gets an empty stretch.
    addr_t end = section == nullptr ? known_[i].address : section->file_end();
    if (i + 1 < known_.size()) end = std::min(end, known_[i + 1].address);
    // A start past its section's file bytes would otherwise end before it begins, and the unsigned
    // byte count below would wrap.
    ends_[i] = std::max(end, known_[i].address);
    bytes += ends_[i] - known_[i].address;
  }
  const std::size_t threads = threads_for(bytes, BYTES_PER_THREAD);
  spread_over_threads(
      known_.size(), threads,
      [this](std::size_t i) {
        const addr_t start = known_[i].address;
        const section_map* section = space_.section_at(start);
        // The flag stays 0, so holds refuses an empty stretch, and others leaves it out by its
        // length.
        if (section == nullptr || ends_[i] == start) return;
        const std::string_view code = section->contents.substr(start - section->start, ends_[i] - start);
        const function_start& own = known_[i];
        const addr_t end = ends_[i];
        // Most targets lie in the stretch itself (short jumps all but
        // always): code whose start before it is the stretch's own.
        const auto opens = [this, &own, end](addr_t target) {
          // With a start at 0x1000, size 0x20 and end 0x1040, a target of 0x1010 is covered and
          // 0x1020 is open. A size of 0 leaves all but the start itself open.
          if (target >= own.address && target < end) return target != own.address && target - own.address >= own.size;
          return open(target);
        };
        quiet_[i] = may_branch_to(code, start, space_.mode, opens) ? 0 : 1;
      },
      per_take_for(known_.size(), threads));
}

std::size_t quiet_stretches::first_start_after(addr_t ea) const { return pages_.first_after(ea); }

bool quiet_stretches::open(addr_t target) const {
  if (!space_.is_code(target)) return false;
  const std::size_t after = first_start_after(target);
  // No known start lies at or before the target, so none can cover it.
  if (after == 0) return true;
  const function_start& before = known_[after - 1];
  return before.address != target && target - before.address >= before.size;
}

bool quiet_stretches::holds(addr_t start, addr_t limit) const {
  const std::size_t after = first_start_after(start);
  if (after == 0) return false;
  const std::size_t i = after - 1;
  // The limit may equal the stretch's end, as both are exclusive, but the start may not.
  return quiet_[i] != 0 && start < ends_[i] && limit <= ends_[i];
}

std::vector<code_stretch> quiet_stretches::others() const {
  std::vector<code_stretch> found;
  for (std::size_t i = 0; i < known_.size(); ++i) {
    if (quiet_[i] == 0 && known_[i].address < ends_[i]) found.push_back({.start = known_[i].address, .end = ends_[i]});
  }
  return found;
}

}  // namespace kernel::binary
