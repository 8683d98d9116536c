#include "loader/function_ends.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "loader/padding_bytes.h"
#include "loader/work_spread.h"

namespace kernel::binary {
namespace {

// Bytes of code worth a thread of their own.
constexpr std::size_t BYTES_PER_THREAD = std::size_t{16} * 1024;

struct item_span {
  addr_t ea = 0;
  addr_t end = 0;
};

std::optional<item_span> span_of(const item* x) {
  if (x == nullptr) return std::nullopt;
  return item_span{.ea = x->ea, .end = x->end()};
}

// A function ends with the last item whose head lies before its end, when
// that item is its own.
void settle(function& f, const std::optional<item_span>& last) {
  if (last && last->ea >= f.start) f.end = std::min(f.end, last->end);
}

// One pass over the items in address order, each function settled at the
// first head at or after its end; the pass lets each region go once it is
// past, so that the items of a large binary are never all held at once.
void settle_in_one_pass(database& db) {
  std::vector<function>& functions = db.functions;
  std::size_t next = 0;  // the first function not yet settled
  std::optional<item_span> last;
  db.visit_regions([&](const region& r) {
    for (const item& x : r.items) {
      for (; next < functions.size() && functions[next].end <= x.ea; ++next) settle(functions[next], last);
      last = item_span{.ea = x.ea, .end = x.end()};
    }
    return true;
  });
  for (; next < functions.size(); ++next) settle(functions[next], last);
}

// What settling a region costs, in bytes decoded, for sharing the work
// out: a region whose last bytes no padding can end (see padding_bytes.h)
// is answered from them, the others are decoded. A region outside the
// image's segments (a database without them) counts whole.
std::size_t settling_cost(const database& db, const region& r) {
  const addr_t first = r.end - std::min<addr_t>(r.end - r.start, PADDING_TAIL_BYTES);
  for (const segment& s : db.segments) {
    if (first - s.start < s.contents.size() && r.end - s.start <= s.contents.size()) {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.contents.data()) + (first - s.start);
      return padding_may_end_here(std::span(bytes, r.end - first)) ? r.end - r.start : 0;
    }
  }
  return r.end - r.start;
}

// The region that is exactly f's own, or null.
const region* own_region(database& db, const function& f) {
  const region* r = db.region_starting_at(f.start);
  return r != nullptr && r->end == f.end ? r : nullptr;
}

}  // namespace

// The last item before a function's end is the last of its own region,
// which holds at least its first instruction: only the functions' regions
// are decoded, on every processor, and their items are not kept. A
// function without a region of its own (one that runs past the bytes of
// its section) is settled by a lookup, as the pass over every item would.
void settle_function_ends(database& db) {
  if (!db.decode_region) return;  // nothing is decoded: the ends stand as loaded
  if (!db.last_item_end_of) {
    settle_in_one_pass(db);
    return;
  }
  std::vector<const region*> owns;
  owns.reserve(db.functions.size());
  std::size_t bytes = 0;
  for (const function& f : db.functions) {
    owns.push_back(own_region(db, f));
    if (owns.back() != nullptr) bytes += settling_cost(db, *owns.back());
  }
  std::vector<std::optional<item_span>> lasts(db.functions.size());
  spread_over_threads(
      db.functions.size(), threads_for(bytes, BYTES_PER_THREAD),
      [&](std::size_t i) {
        if (owns[i] == nullptr) return;
        const region& r = *owns[i];
        // A region decoded already has its items at hand. The last item of
        // a function's own region is its own, whatever its head.
        const std::optional<addr_t> end = r.decoded ? (r.items.empty() ? std::nullopt : std::optional(r.items.back().end()))
                                                    : db.last_item_end_of(r);
        if (end) lasts[i] = item_span{.ea = r.start, .end = *end};
      },
      per_take_for(db.functions.size(), threads_for(bytes, BYTES_PER_THREAD)));
  for (std::size_t i = 0; i < db.functions.size(); ++i) {
    function& f = db.functions[i];
    settle(f, lasts[i] ? lasts[i] : span_of(db.item_before(f.end)));
  }
}

}  // namespace kernel::binary
