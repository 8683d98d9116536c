#include "kernel/binary/function_ends.h"

#include <algorithm>

namespace kernel::binary {

void settle_function_ends(database& db) {
  if (!db.decode_region) return;  // nothing is decoded: the ends stand as loaded
  db.decode_all();
  for (function& f : db.functions) {
    const item* last = db.item_before(f.end);
    if (last != nullptr && last->ea >= f.start) f.end = std::min(f.end, last->end());
  }
}

}  // namespace kernel::binary
