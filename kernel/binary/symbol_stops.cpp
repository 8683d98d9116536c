#include "kernel/binary/symbol_stops.h"

#include <algorithm>

namespace kernel::binary {
namespace {

void sort_unique(std::vector<addr_t>& addresses) {
  std::sort(addresses.begin(), addresses.end());
  addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
}

// The addresses of `sorted` strictly between start and limit.
std::span<const addr_t> between(const std::vector<addr_t>& sorted, addr_t start, addr_t limit) {
  const auto first = std::upper_bound(sorted.begin(), sorted.end(), start);
  const auto last = std::lower_bound(first, sorted.end(), limit);
  return {first, last};
}

}  // namespace

symbol_stops symbol_stops::of(std::span<const named_address> symbols) {
  symbol_stops stops;
  for (const named_address& symbol : symbols) {
    (symbol.kind == symbol_kind::label ? stops.labels : stops.ends).push_back(symbol.address);
  }
  sort_unique(stops.ends);
  sort_unique(stops.labels);
  return stops;
}

addr_t symbol_stops::end_of(addr_t start, addr_t limit, const address_space& space,
                            const instruction_decoder* decoder) const {
  const std::span<const addr_t> next_end = between(ends, start, limit);
  if (!next_end.empty()) limit = next_end.front();
  if (decoder == nullptr || between(labels, start, limit).empty()) return limit;
  return first_unreached_label(start, limit, space, *decoder);
}

// Sweeps the function's bytes up to limit once for the targets of its
// direct branches and calls; a branch back from beyond a label (a loop)
// reaches it as well as one from before it.
addr_t symbol_stops::first_unreached_label(addr_t start, addr_t limit, const address_space& space,
                                           const instruction_decoder& decoder) const {
  std::vector<addr_t> reached;
  decoded_instruction decoded;
  for (addr_t ea = start; ea < limit;) {
    if (!decoder.decode_flow(space, ea, limit, decoded)) {
      ++ea;
      continue;
    }
    const auto target = decoded.direct_target();
    if (target && *target > start && *target < limit) reached.push_back(*target);
    ea += decoded.length();
  }
  sort_unique(reached);
  for (const addr_t label : between(labels, start, limit)) {
    if (!std::binary_search(reached.begin(), reached.end(), label)) return label;
  }
  return limit;
}

}  // namespace kernel::binary
