// The graph options form, in the host's form language, and the answers it
// is asked with.
#pragma once

#include <cstdint>

struct function_graph;

// Seven fields: four radio groups, then three decimal numbers.
extern const char options_form[];

// One variable per field of `options_form`, in its order and with the
// width the host writes. A radio answer is the chosen button's index.
struct options_answers {
  std::uint16_t edge_type = 1;          // manhattan, splines
  std::uint16_t layout_algorithm = 1;   // minbackward, mindepthslow, maxdepthslow
  std::uint16_t finetuning = 0;         // yes, no
  std::uint16_t strip_comments = 1;     // yes, no
  std::int32_t layout_downfactor = 100;
  std::int32_t xlspace = 20;
  std::int32_t xspace = 30;

  // Shows the form; true when the user accepted it.
  bool ask() noexcept;
  // Overwrites the record's settings; a radio answer beyond its buttons
  // leaves that setting as construction made it.
  void apply_to(function_graph& graph) const noexcept;
};
