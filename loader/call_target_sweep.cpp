#include "loader/call_target_sweep.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <span>

#include "loader/branch_bytes.h"
#include "loader/direct_branches.h"
#include "loader/quiet_stretches.h"
#include "loader/start_pages.h"

namespace kernel::binary {
namespace {

constexpr std::size_t NONE = std::numeric_limits<std::size_t>::max();

// The starts the sweep knows: the given ones, with their sizes, and the
// targets it adds, without. A target is added only where no start covers
// it, that is where the given start nearest before it does not: the first
// such target lies past that start's size, and every later one past an
// earlier target's. So whether a function with a size covers an address
// is up to the given starts alone, whatever targets were added since.
class known_starts {
 public:
  explicit known_starts(const start_pages& given) : given_(given.starts()), pages_(given) {}

  // The index of the given start nearest at or before ea, or NONE.
  [[nodiscard]] std::size_t given_at_or_before(addr_t ea) const {
    const std::size_t after = pages_.first_after(ea);
    return after == 0 ? NONE : after - 1;
  }
  [[nodiscard]] bool contains(addr_t ea) const {
    const std::size_t i = given_at_or_before(ea);
    return (i != NONE && given_[i].address == ea) || added_.contains(ea);
  }
  // Whether ea lies inside a function whose size its start gives, past
  // its start: a jump or call there (back from a cold part, say) starts
  // nothing.
  [[nodiscard]] bool inside_sized_function(addr_t ea) const {
    const std::size_t i = given_at_or_before(ea);
    return i != NONE && given_[i].address < ea && ea - given_[i].address < given_[i].size;
  }
  // The first start after ea, or limit if that comes first.
  [[nodiscard]] addr_t next_after(addr_t ea, addr_t limit) const {
    const std::size_t i = pages_.first_after(ea);
    if (i < given_.size()) limit = std::min(limit, given_[i].address);
    const auto added = added_.upper_bound(ea);
    return added == added_.end() ? limit : std::min(limit, *added);
  }
  // False if ea is a start already.
  bool add(addr_t ea) { return !contains(ea) && added_.insert(ea).second; }

  [[nodiscard]] std::vector<function_start> all() const {
    std::vector<function_start> merged;
    merged.reserve(given_.size() + added_.size());
    auto added = added_.begin();
    for (const function_start& start : given_) {
      for (; added != added_.end() && *added < start.address; ++added) merged.push_back({.address = *added, .size = 0});
      merged.push_back(start);
    }
    for (; added != added_.end(); ++added) merged.push_back({.address = *added, .size = 0});
    return merged;
  }

 private:
  std::span<const function_start> given_;
  const start_pages& pages_;
  std::set<addr_t> added_;
};

// The stretches swept so far, each from a start to at most the next one:
// those of the given starts by their index, those of targets by start.
// No two overlap, so the one that starts nearest before an address, of
// either kind, is the only one that may hold it.
class swept_stretches {
 public:
  explicit swept_stretches(const known_starts& starts, std::size_t given)
      : starts_(starts), given_end_(given), given_swept_(given, 0) {}

  void add(addr_t start, std::size_t given_index, addr_t end) {
    if (given_index == NONE) {
      added_[start] = end;
    } else {
      given_end_[given_index] = end;
      given_swept_[given_index] = 1;
    }
  }
  [[nodiscard]] bool covers(addr_t ea) const {
    const std::size_t i = starts_.given_at_or_before(ea);
    if (i != NONE && given_swept_[i] != 0 && ea < given_end_[i]) return true;
    const auto after = added_.upper_bound(ea);
    return after != added_.begin() && ea < std::prev(after)->second;
  }

 private:
  const known_starts& starts_;
  std::vector<addr_t> given_end_;
  std::vector<char> given_swept_;
  std::map<addr_t, addr_t> added_;
};

class sweep {
 public:
  sweep(std::span<const function_start> given, const address_space& space, const instruction_decoder& decoder)
      : given_(given), space_(space), pages_(given), starts_(pages_), swept_(starts_, given.size()), quiet_(space, pages_),
        decoded_(space, decoder, quiet_.others()) {}

  // The given starts from the last to the first, each followed by the
  // targets its stretch adds, the last added first.
  std::vector<function_start> run() {
    for (std::size_t i = given_.size(); i-- > 0;) {
      sweep_from(given_[i].address, i);
      while (!pending_.empty()) {
        const addr_t start = pending_.back();
        pending_.pop_back();
        sweep_from(start, NONE);
      }
    }
    return starts_.all();
  }

 private:
  void sweep_from(addr_t start, std::size_t given_index) {
    const section_map* section = space_.section_at(start);
    if (section == nullptr || swept_.covers(start)) return;
    const addr_t limit = starts_.next_after(start, section->file_end());
    // Counted as swept at once: a jump within the stretch is no tail call
    // whether or not the stretch counts yet.
    swept_.add(start, given_index, limit);
    if (quiet_.holds(start, limit) || !may_add_starts(*section, start, limit)) return;
    for (const direct_branch& branch : decoded_.between(start, limit)) {
      const bool tail_call = !branch.call && (branch.target < start || branch.target >= limit) &&
                             !swept_.covers(branch.target);
      // A call to the next instruction only pushes its own address.
      const bool call = branch.call && branch.target != branch.after;
      if ((call || tail_call) && space_.is_code(branch.target) && !starts_.inside_sized_function(branch.target) &&
          starts_.add(branch.target)) {
        pending_.push_back(branch.target);
      }
    }
  }

  // Whether sweeping [start, limit) could add a start: only where one of
  // its bytes could be a call or jump to code that no start holds yet and
  // that no function with a size covers (see branch_bytes.h).
  [[nodiscard]] bool may_add_starts(const section_map& section, addr_t start, addr_t limit) const {
    if (limit <= start) return false;
    const std::string_view code = section.contents.substr(start - section.start, limit - start);
    return may_branch_to(code, start, space_.mode, [&](addr_t target) {
      return space_.is_code(target) && !starts_.contains(target) && !starts_.inside_sized_function(target);
    });
  }

  std::span<const function_start> given_;
  const address_space& space_;
  const start_pages pages_;  // of the given starts, for the starts known and the quiet stretches
  known_starts starts_;
  swept_stretches swept_;
  const quiet_stretches quiet_;
  const decoded_stretches decoded_;
  std::vector<addr_t> pending_;
};

}  // namespace

std::vector<function_start> swept_starts(const std::vector<function_start>& given, const address_space& space,
                                         const instruction_decoder& decoder) {
  return sweep(given, space, decoder).run();
}

}  // namespace kernel::binary
