// A graph_view as a Graphviz graph in the DOT language, with HTML-like
// labels in a fixed-width font.
#pragma once

#include <string>

#include "viewer/graph_view.h"

namespace viewer {

struct dot_options {
  bool legend = false;               // the edge colours and block kinds under the title
  bool block_kinds = true;           // with the legend: the block kinds too
  unsigned max_pixels = 0;           // scale down beyond this many pixels on the longer side (0: no cap)
  bool fast_layout = false;          // Graphviz's network simplex cut short: much faster on large graphs
  std::string note;                  // a line under the title, in grey
};

constexpr const char* LABEL_FONT = "DejaVu Sans Mono";
constexpr unsigned PNG_DPI = 96;

std::string write_dot(const graph_view& view, const dot_options& options = {});

}  // namespace viewer
