#include "loader/function_discovery.h"

#include <algorithm>
#include <map>
#include <optional>

#include "loader/call_target_sweep.h"
#include "loader/direct_branches.h"

namespace kernel::binary {
namespace {

using start_map = std::map<addr_t, std::uint32_t>;

// Stretches already swept for calls, by start.
struct swept_ranges {
  std::map<addr_t, addr_t> ranges;

  [[nodiscard]] bool covers(addr_t ea) const {
    const auto after = ranges.upper_bound(ea);
    return after != ranges.begin() && ea < std::prev(after)->second;
  }
  [[nodiscard]] addr_t next_start_after(addr_t ea, addr_t limit) const {
    const auto after = ranges.upper_bound(ea);
    return after == ranges.end() ? limit : std::min(limit, after->first);
  }
};

// Whether ea lies inside a function whose symbol gives its size, past its
// start: a jump or call there (back from a cold part, say) starts nothing.
bool inside_sized_function(const start_map& starts, addr_t ea) {
  const auto after = starts.upper_bound(ea);
  if (after == starts.begin()) return false;
  const auto& [start, size] = *std::prev(after);
  return start < ea && ea - start < size;
}

// Sweeps the code from each known start to the next one and adds the
// targets of its direct calls, and of its direct jumps that leave the swept
// stretch for code not swept yet, until no new target turns up: plainly,
// decoding every stretch, to show that the sweep of call_target_sweep.h,
// which decodes only where starts may be, finds the same.
void add_call_targets_plainly(start_map& starts, const address_space& space, const instruction_decoder& decoder) {
  const decoded_stretches decoded(space, decoder, {});
  std::vector<addr_t> pending;
  for (const auto& [address, size] : starts) pending.push_back(address);
  swept_ranges swept;
  while (!pending.empty()) {
    const addr_t start = pending.back();
    pending.pop_back();
    const section_map* section = space.section_at(start);
    if (section == nullptr || swept.covers(start)) continue;
    const auto next = starts.upper_bound(start);
    addr_t limit = next == starts.end() ? section->file_end() : std::min(section->file_end(), next->first);
    limit = swept.next_start_after(start, limit);
    // Counted as swept at once: a jump within the stretch is no tail call
    // whether or not the stretch counts yet.
    swept.ranges[start] = limit;
    for (const direct_branch& branch : decoded.between(start, limit)) {
      const bool tail_call = !branch.call && (branch.target < start || branch.target >= limit) &&
                             !swept.covers(branch.target);
      // A call to the next instruction only pushes its own address.
      const bool call = branch.call && branch.target != branch.after;
      if ((call || tail_call) && space.is_code(branch.target) && !inside_sized_function(starts, branch.target) &&
          starts.emplace(branch.target, 0).second) {
        pending.push_back(branch.target);
      }
    }
  }
}

// The starts of the symbols' functions and of the call frame tables'
// functions, merged in address order. A frame's function gives the end of
// a symbol's function without a size at its start. One that starts inside
// a symbol's function ends it there, as the start of any function does
// (hand-written code whose symbol's size spans several routines).
std::vector<function_start> with_frame_functions(const std::vector<function_start>& symbols,
                                                 std::span<const function_range> frames, const address_space& space) {
  if (frames.empty()) return symbols;
  std::vector<function_start> framed;
  framed.reserve(frames.size());
  for (const function_range& frame : frames) {
    if (space.is_code(frame.start)) framed.push_back({.address = frame.start, .size = frame.size});
  }
  std::stable_sort(framed.begin(), framed.end(),
                   [](const function_start& a, const function_start& b) { return a.address < b.address; });
  std::vector<function_start> merged;
  merged.reserve(symbols.size() + framed.size());
  auto frame = framed.begin();
  const auto add_frames_before = [&](addr_t limit) {
    for (; frame != framed.end() && frame->address < limit; ++frame) {
      if (merged.empty() || merged.back().address != frame->address) merged.push_back(*frame);
    }
  };
  for (const function_start& symbol : symbols) {
    add_frames_before(symbol.address);
    function_start kept = symbol;
    for (; frame != framed.end() && frame->address == symbol.address; ++frame) {
      if (symbol.size == 0) kept.size = std::max(kept.size, frame->size);
    }
    merged.push_back(kept);
  }
  add_frames_before(NO_ADDR);
  return merged;
}

// The starts that the loaders give: the entry point and the functions the
// dynamic loader calls. Each starts a function of its own unless a
// symbol's or a frame's function (in `ordered`) already covers it.
std::vector<addr_t> loader_starts(const mapped_image& image, const std::vector<function_start>& ordered) {
  const auto covered = [&](addr_t ea) {
    const auto after = std::upper_bound(ordered.begin(), ordered.end(), ea,
                                        [](addr_t at, const function_start& f) { return at < f.address; });
    return after != ordered.begin() && ea - std::prev(after)->address < std::prev(after)->size;
  };
  std::vector<addr_t> given;
  if (image.entry) given.push_back(*image.entry);
  given.insert(given.end(), image.loader_calls.begin(), image.loader_calls.end());
  std::erase_if(given, [&](addr_t ea) { return !image.space.is_code(ea) || covered(ea); });
  return given;
}

}  // namespace

std::vector<function_start> find_function_starts(const mapped_image& image, std::span<const std::uint32_t> order,
                                                 const instruction_decoder* decoder, call_sweep sweep) {
  // One start per address, with the largest size any of its symbols gives.
  std::vector<function_start> ordered;
  for (const std::uint32_t index : order) {
    const named_address& symbol = image.symbols[index];
    if (symbol.kind != symbol_kind::function || !image.space.is_code(symbol.address)) continue;
    if (!ordered.empty() && ordered.back().address == symbol.address) {
      ordered.back().size = std::max(ordered.back().size, symbol.size);
    } else {
      ordered.push_back({.address = symbol.address, .size = symbol.size});
    }
  }

  ordered = with_frame_functions(ordered, image.frame_functions, image.space);

  const std::vector<addr_t> given_by_loaders = loader_starts(image, ordered);
  const bool stripped = !image.has_function_symbols && decoder != nullptr;
  std::vector<function_start> given = ordered;
  for (const addr_t start : given_by_loaders) {
    const auto at = std::lower_bound(given.begin(), given.end(), start,
                                     [](const function_start& f, addr_t ea) { return f.address < ea; });
    if (at == given.end() || at->address != start) given.insert(at, {.address = start, .size = 0});
  }
  if (!stripped) return given;
  if (sweep == call_sweep::where_starts_may_be) return swept_starts(given, image.space, *decoder);
  start_map starts;
  for (const function_start& start : given) starts.emplace(start.address, start.size);
  add_call_targets_plainly(starts, image.space, *decoder);
  ordered.clear();
  for (const auto& [address, size] : starts) ordered.push_back({.address = address, .size = size});
  return ordered;
}

std::vector<function> functions_from_starts(const std::vector<function_start>& starts, const symbol_stops& stops,
                                            const address_names& names, const instruction_decoder* decoder) {
  // The starts, the symbols and the stops are all in address order: one
  // walk over them names each function and finds its end. A start outside
  // every section makes none.
  std::vector<function> functions;
  functions.reserve(starts.size());
  symbol_stops::walk stops_at;
  auto symbol = names.symbols.begin();
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const function_start& start = starts[i];
    const section_map* section = names.space->section_at(start.address);
    if (section == nullptr) continue;
    addr_t limit = section->file_end();
    if (i + 1 < starts.size()) limit = std::min(limit, starts[i + 1].address);
    const addr_t end = start.size == 0 ? stops.end_of(start.address, limit, *names.space, decoder, stops_at)
                       : start.size < limit - start.address ? start.address + start.size
                                                            : limit;
    while (symbol != names.symbols.end() && symbol->first < start.address) ++symbol;
    const bool named = symbol != names.symbols.end() && symbol->first == start.address;
    functions.push_back({.start = start.address,
                         .end = end,
                         .name = named ? std::string(symbol->second) : generated_name("sub_", start.address)});
  }
  return functions;
}

}  // namespace kernel::binary
