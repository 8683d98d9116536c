// Pictures are laid out and drawn by a program of their own, qtrell-draw:
// only it loads Graphviz's libraries, so that the commands that draw
// nothing start without them.
#pragma once

#include <string>
#include <string_view>

namespace viewer {

struct drawing_job {
  std::string format;  // "svg", "png" or "html"
  std::string temporary_suffix, output_path;  // the drawing is written beside the output, then renamed
  std::string title;   // of the HTML page
};

// $QTRELL_DRAW_PROGRAM when set (a test program has no qtrell-draw beside
// it), else qtrell-draw beside this process's executable.
std::string drawing_program();

// Replaces this process, a child made for the picture, with the drawing
// program, the DOT text on its standard input. Returns only when that
// cannot be done, with the line that says why.
std::string become_drawing_program(std::string_view dot, const drawing_job& job);

}  // namespace viewer
