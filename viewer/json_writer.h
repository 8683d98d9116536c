// The graph as data, for scripts: its title, palette, nodes with their kinds
// and coloured label lines, and edges with their kinds. Texts are UTF-8;
// a byte that is no UTF-8 stands as the Latin-1 character of its value.
#pragma once

#include <optional>
#include <string>

#include "viewer/gdl_graph.h"
#include "viewer/whole_file.h"

namespace viewer {

// Hands the document to `sink` a node or an edge at a time, so that only
// one of them is held as JSON at once; false when the sink refused a piece.
bool write_json(const gdl_graph& graph, const std::optional<std::string>& title, const piece_sink& sink);
std::string write_json(const gdl_graph& graph, const std::optional<std::string>& title);

}  // namespace viewer
