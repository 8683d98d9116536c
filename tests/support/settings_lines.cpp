/*
 * Gives the settings part of a graph file's header in two ways, built from expected values and cut
 * out of a written file, so that a test can compare the two as strings.
 */
#include "tests/support/settings_lines.h"

#include <sstream>

namespace test {

std::string settings_lines(const header_settings& settings) {
  auto yes_no = [](bool on) { return on ? "yes" : "no"; };
  std::ostringstream lines;
  lines << "\tmanhattan_edges:      " << yes_no(settings.manhattan_edges) << "\n"
        << "\tsplines:              " << yes_no(settings.splines) << "\n"
        << "\tfinetuning:           " << yes_no(settings.finetuning) << "\n"
        << "\tlayoutalgorithm:      " << settings.layoutalgorithm << "\n"
        << "\tlayout_downfactor:    " << settings.layout_downfactor << "\n"
        << "\txlspace:              " << settings.xlspace << "\n"
        << "\txspace:               " << settings.xspace << "\n";
  return lines.str();
}

std::string settings_lines_of(const std::string& gdl) {
  std::istringstream in(gdl);
  std::string line;
  std::string lines;
  for (int number = 1; number <= 10 && std::getline(in, line); ++number) {
    if (number >= 4) lines += line + "\n";
  }
  return lines;
}

}  // namespace test
