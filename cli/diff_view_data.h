// The data the side-by-side page's script reads: for each side its entry
// block and its blocks in the order of the instruction list, each with its
// change, the block of the other side it pairs with, and its instructions
// as the picture shows them and with the names made up for locations
// masked (so that code that moved compares equal).
#pragma once

#include <span>
#include <string>

#include "host/host.h"
#include "matching/block_pairing.h"
#include "viewer/gdl_graph.h"

namespace cli {

struct view_side {
  addr_t entry = 0;
  const viewer::gdl_graph* graph = nullptr;  // as the plug-in drew it: the blocks' labels
  std::span<const kernel::matching::block_text> blocks;
};

// {"old": SIDE, "new": SIDE}; SIDE is {"entry", "blocks": [{"id", "change",
// "partner", "lines": [[shown, masked], ...]}]}, ids the blocks' starts as
// the pictures' node titles have them.
std::string view_data_json(const view_side& old_side, const view_side& new_side,
                           const kernel::matching::block_changes& changes);

}  // namespace cli
