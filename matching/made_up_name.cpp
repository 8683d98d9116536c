#include "matching/made_up_name.h"

#include <cstdio>

namespace kernel::matching {

bool is_made_up_name(std::string_view name, addr_t start) {
  if (name.empty()) return true;
  char made_up[16];
  (void)std::snprintf(made_up, sizeof made_up, "sub_%X", start);
  return name == made_up;
}

}  // namespace kernel::matching
