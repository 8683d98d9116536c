// Import stubs: a PLT entry or a PE import thunk is a function of one jump
// through the slot of an import (after an endbr where the code is built
// for branch tracking). Between two builds its slot's address and, in a
// lazy PLT, the relocation index it pushes move with every import added or
// dropped, so a stub is told by the import it leads to alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "analysis/function_graph.h"

namespace kernel::matching {

// The slot an operand names ("puts" of "ds:puts"), or empty.
std::string slot_name(std::string_view operand);

// The import the analysed function leads to when it is a stub: the name
// its jump's operand shows, else its own name where the file gave it one
// (a 32-bit stub that reaches its slot through ebx). None for any other
// function.
std::optional<std::string> import_of_stub(const function_graph& graph, bool own_name);

}  // namespace kernel::matching
