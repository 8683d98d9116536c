#include "loader/symbol_stops.h"

#include <algorithm>

namespace kernel::binary {
namespace {

// The addresses of `sorted` strictly between start and limit.
std::span<const addr_t> between(const std::vector<addr_t>& sorted, addr_t start, addr_t limit) {
  const auto first = std::upper_bound(sorted.begin(), sorted.end(), start);
  const auto last = std::lower_bound(first, sorted.end(), limit);
  return {first, last};
}

}  // namespace

symbol_stops symbol_stops::of(std::span<const named_address> symbols, std::span<const std::uint32_t> order) {
  symbol_stops stops;
  for (const std::uint32_t index : order) {
    const named_address& symbol = symbols[index];
    std::vector<addr_t>& kept = symbol.kind == symbol_kind::label ? stops.labels : stops.ends;
    if (kept.empty() || kept.back() != symbol.address) kept.push_back(symbol.address);
  }
  return stops;
}

addr_t symbol_stops::end_of(addr_t start, addr_t limit, const address_space& space,
                            const instruction_decoder* decoder, walk& at) const {
  while (at.next_end < ends.size() && ends[at.next_end] <= start) ++at.next_end;
  while (at.next_label < labels.size() && labels[at.next_label] <= start) ++at.next_label;
  if (at.next_end < ends.size() && ends[at.next_end] < limit) limit = ends[at.next_end];
  const bool label_inside = at.next_label < labels.size() && labels[at.next_label] < limit;
  if (decoder == nullptr || !label_inside) return limit;
  return first_unreached_label(start, limit, space, *decoder);
}

// Sweeps the function's code from its start for the targets of its direct
// branches and calls, a label at a time: a label is reached when the code
// before it, or the code from it to the next label (a loop back to it),
// branches there. The sweep stops at the first label not reached, so that
// a function followed by hundreds of labelled thunks reads only itself and
// the first of them.
addr_t symbol_stops::first_unreached_label(addr_t start, addr_t limit, const address_space& space,
                                           const instruction_decoder& decoder) const {
  const std::span<const addr_t> inside = between(labels, start, limit);
  // Which labels a branch reaches, each found by its place among them: a
  // routine of thousands of labels is swept in n log n.
  std::vector<bool> reached(inside.size(), false);
  decoded_instruction decoded;
  addr_t ea = start;
  for (std::size_t i = 0; i < inside.size(); ++i) {
    const addr_t sweep_end = i + 1 < inside.size() ? inside[i + 1] : limit;
    while (ea < sweep_end) {
      if (!decoder.decode_flow(space, ea, limit, decoded)) {
        ++ea;
        continue;
      }
      if (const auto target = decoded.direct_target()) {
        const auto label = std::lower_bound(inside.begin(), inside.end(), *target);
        if (label != inside.end() && *label == *target) {
          reached[static_cast<std::size_t>(label - inside.begin())] = true;
        }
      }
      ea += decoded.length();
    }
    if (!reached[i]) return inside[i];
  }
  return limit;
}

}  // namespace kernel::binary
