#include "loader/hidden_starts.h"

#include <algorithm>
#include <iterator>

#include "loader/code_references.h"
#include "loader/noreturn_calls.h"
#include "loader/start_stretches.h"
#include "loader/unreached_code.h"

namespace kernel::binary {
namespace {

// Whether ea lies in the sized body of a function, past its start: a
// reference there (back from a split part, say) starts nothing.
bool inside_sized_body(std::span<const start_stretch> stretches, addr_t ea) {
  const auto after = std::upper_bound(stretches.begin(), stretches.end(), ea,
                                      [](addr_t at, const start_stretch& s) { return at < s.start; });
  if (after == stretches.begin()) return false;
  const start_stretch& holder = *std::prev(after);
  return holder.function && holder.start < ea && ea < holder.body_end;
}

// The starts with the addresses (in address order) added without a size.
std::vector<function_start> merged(const std::vector<function_start>& starts, std::span<const addr_t> added) {
  std::vector<function_start> all;
  all.reserve(starts.size() + added.size());
  auto next = added.begin();
  for (const function_start& start : starts) {
    for (; next != added.end() && *next < start.address; ++next) all.push_back({.address = *next, .size = 0});
    if (next != added.end() && *next == start.address) ++next;
    all.push_back(start);
  }
  for (; next != added.end(); ++next) all.push_back({.address = *next, .size = 0});
  return all;
}

// The starts with the functions found by reach (both in address order):
// those added, and the size of each start that had none.
std::vector<function_start> with_sizes(const std::vector<function_start>& starts,
                                       const std::vector<function_start>& reached) {
  std::vector<function_start> all;
  all.reserve(starts.size() + reached.size());
  auto next = reached.begin();
  for (const function_start& start : starts) {
    for (; next != reached.end() && next->address < start.address; ++next) all.push_back(*next);
    all.push_back(start);
    if (next != reached.end() && next->address == start.address) {
      if (start.size == 0) all.back().size = next->size;
      ++next;
    }
  }
  all.insert(all.end(), next, reached.end());
  return all;
}

}  // namespace

std::vector<function_start> with_hidden_starts(const std::vector<function_start>& starts, const mapped_image& image,
                                               const import_slots& slots, const instruction_decoder& decoder) {
  const address_space& space = image.space;
  const std::vector<start_stretch> stretches = start_stretches(space, starts);
  const code_references references = find_code_references(space, decoder, stretches);
  const data_pointers pointers = code_pointers_in_data(space, references.jump_tables);
  std::vector<addr_t> added;
  std::set_union(references.targets.begin(), references.targets.end(), pointers.targets.begin(),
                 pointers.targets.end(), std::back_inserter(added));
  std::erase_if(added, [&](addr_t ea) { return inside_sized_body(stretches, ea) || !may_start_code(space, ea); });
  const std::vector<function_start> referenced = merged(starts, added);
  // The PLT's stubs are symbols, and import thunks functions of their own.
  std::vector<addr_t> callees;
  callees.reserve(referenced.size());
  for (const function_start& start : referenced) callees.push_back(start.address);
  const std::vector<addr_t> noreturn = noreturn_callees(callees, image.symbols, slots, space, decoder);
  const code_facts facts{.noreturn = noreturn, .inferred_noreturn = {}, .starts = callees, .data = references.data,
                         .data_in_code = pointers.lists_in_code};
  return with_sizes(referenced, functions_by_reach(space, decoder, start_stretches(space, referenced), facts));
}

}  // namespace kernel::binary
