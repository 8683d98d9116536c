// One activation of the graph command on a small function, and what it left.
#pragma once

#include <string>
#include <vector>

#include "kernel/host_state.h"

namespace test {

// The function the activations graph: two blocks at 0x401000..0x401008,
// the first line with a comment.
inline constexpr addr_t sample_start = 0x401000;
inline constexpr addr_t sample_end = 0x401008;
inline constexpr const char* sample_comment = "; keep this comment";

struct activation {
  std::string gdl;  // the graph file's bytes; "" when none was written
  std::vector<std::string> shown_graphs;
  std::string messages;
  int current_address_queries = 0;
  int forms_shown = 0;
};

// Installs the sample function with `ui` (its output path set to a fresh
// file), runs plugin_run(0) and collects what the host saw.
activation run_activation(kernel::ui_settings ui);

}  // namespace test
