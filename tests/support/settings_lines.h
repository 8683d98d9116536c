// The seven settings lines of a graph file's header, as the tests expect
// them and as a written file holds them.
#pragma once

#include <cstdint>
#include <string>

namespace test {

// The header's seven settings lines (manhattan_edges to xspace), each with
// its line feed, as the graph file holds them.
struct header_settings {
  bool manhattan_edges;
  bool splines;
  bool finetuning;
  std::string layoutalgorithm;
  std::int32_t layout_downfactor;
  std::int32_t xlspace;
  std::int32_t xspace;
};
std::string settings_lines(const header_settings& settings);
// The same lines as the graph file holds them (lines 4 to 10).
std::string settings_lines_of(const std::string& gdl);

}  // namespace test
