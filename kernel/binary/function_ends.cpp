#include "kernel/binary/function_ends.h"

#include <algorithm>
#include <optional>

namespace kernel::binary {
namespace {

struct item_span {
  addr_t ea = 0;
  addr_t end = 0;
};

// A function ends with the last item whose head lies before its end, when
// that item is its own.
void settle(function& f, const std::optional<item_span>& last) {
  if (last && last->ea >= f.start) f.end = std::min(f.end, last->end);
}

}  // namespace

// One pass over the items in address order, each function settled at the
// first head at or after its end; the pass lets each region go once it is
// past, so that the items of a large binary are never all held at once.
void settle_function_ends(database& db) {
  if (!db.decode_region) return;  // nothing is decoded: the ends stand as loaded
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

}  // namespace kernel::binary
