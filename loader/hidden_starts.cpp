#include "loader/hidden_starts.h"

#include <algorithm>
#include <iterator>

#include "loader/code_references.h"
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

// The starts that code and data refer to.
std::vector<function_start> with_referenced_starts(const std::vector<function_start>& starts,
                                                   const address_space& space, const instruction_decoder& decoder) {
  const std::vector<start_stretch> stretches = start_stretches(space, starts);
  const code_references references = find_code_references(space, decoder, stretches);
  const std::vector<addr_t> pointers = code_pointers_in_data(space, references.jump_tables);
  std::vector<addr_t> added;
  std::set_union(references.targets.begin(), references.targets.end(), pointers.begin(), pointers.end(),
                 std::back_inserter(added));
  std::erase_if(added, [&](addr_t ea) { return inside_sized_body(stretches, ea) || !may_start_code(space, ea); });
  return merged(starts, added);
}

}  // namespace

std::vector<function_start> with_hidden_starts(const std::vector<function_start>& starts, const address_space& space,
                                               const instruction_decoder& decoder) {
  const std::vector<function_start> referenced = with_referenced_starts(starts, space, decoder);
  return merged(referenced, unreached_code_starts(space, decoder, start_stretches(space, referenced)));
}

}  // namespace kernel::binary
