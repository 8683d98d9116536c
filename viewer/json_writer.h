// The graph as data, for scripts: its title, palette, nodes with their kinds
// and coloured label lines, and edges with their kinds. Texts are UTF-8;
// a byte that is no UTF-8 stands as the Latin-1 character of its value.
#pragma once

#include <optional>
#include <string>

#include "viewer/gdl_graph.h"

namespace viewer {

std::string write_json(const gdl_graph& graph, const std::optional<std::string>& title);

}  // namespace viewer
