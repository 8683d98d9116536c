// GDL's colours: the 32 named colours of the language's default map, and a
// graph's own palette entries, which override them by number.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "viewer/gdl_graph.h"

namespace viewer {

// A colour value as GDL writes it: a name ("khaki") or a palette number.
std::optional<rgb> resolve_color(std::string_view value, const std::map<int, rgb>& palette);
// A palette number's colour, from the graph's palette or the default map.
std::optional<rgb> palette_color(int number, const std::map<int, rgb>& palette);
// "#rrggbb"
std::string hex(rgb color);

}  // namespace viewer
