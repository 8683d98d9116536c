// Expected graph-file text, written out by hand.
#pragma once

#include <string>
#include <string_view>

namespace test {

// Every graph file's line 14: palette entries 32 to 73.
inline constexpr std::string_view PALETTE_LINE =
    "\tcolorentry 32: 051 051 051"
    "\tcolorentry 33: 051 051 051"
    "\tcolorentry 34: 051 051 051"
    "\tcolorentry 35: 051 051 051"
    "\tcolorentry 36: 051 051 051"
    "\tcolorentry 37: 051 051 051"
    "\tcolorentry 38: 051 051 051"
    "\tcolorentry 39: 051 051 051"
    "\tcolorentry 40: 102 102 102"
    "\tcolorentry 41: 051 051 051"
    "\tcolorentry 42: 051 051 051"
    "\tcolorentry 43: 051 051 051"
    "\tcolorentry 44: 051 051 051"
    "\tcolorentry 45: 051 051 051"
    "\tcolorentry 46: 051 051 051"
    "\tcolorentry 47: 051 051 051"
    "\tcolorentry 48: 051 051 051"
    "\tcolorentry 49: 051 051 051"
    "\tcolorentry 50: 051 051 051"
    "\tcolorentry 51: 051 051 051"
    "\tcolorentry 52: 051 051 051"
    "\tcolorentry 53: 051 051 051"
    "\tcolorentry 54: 051 051 051"
    "\tcolorentry 55: 051 051 051"
    "\tcolorentry 56: 000 051 204"
    "\tcolorentry 57: 051 051 051"
    "\tcolorentry 58: 051 051 051"
    "\tcolorentry 59: 051 051 051"
    "\tcolorentry 60: 051 051 051"
    "\tcolorentry 61: 051 051 051"
    "\tcolorentry 62: 051 051 051"
    "\tcolorentry 63: 000 255 000"
    "\tcolorentry 64: 102 153 204"
    "\tcolorentry 65: 051 051 051"
    "\tcolorentry 66: 051 051 051"
    "\tcolorentry 67: 051 051 051"
    "\tcolorentry 68: 051 051 051"
    "\tcolorentry 69: 051 051 051"
    "\tcolorentry 70: 051 051 051"
    "\tcolorentry 71: 255 102 000"
    "\tcolorentry 72: 255 000 000"
    "\tcolorentry 73: 153 153 153"
    "\n";

// Lines 1 to 13 of a graph file with the options form's defaults.
inline std::string default_header(std::string_view title) {
  return "graph:\n"
         "{\n"
         "\ttitle:                \"graph of " + std::string(title) + "\"\n"
         "\tmanhattan_edges:      no\n"
         "\tsplines:              yes\n"
         "\tfinetuning:           yes\n"
         "\tlayoutalgorithm:      mindepthslow\n"
         "\tlayout_downfactor:    100\n"
         "\txlspace:              20\n"
         "\txspace:               30\n"
         "\tcolor:                white\n"
         "\n"
         "\t// Color Palette\n";
}

// A whole file with the default header: header, palette, then `rest`
// (nodes, edges and the closing brace).
inline std::string default_file(std::string_view title, std::string_view rest) {
  return default_header(title) + std::string(PALETTE_LINE) + std::string(rest);
}

}  // namespace test
