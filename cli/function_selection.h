// The functions a command runs over: every one, or the one that --address
// or --function names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/address_selection.h"
#include "kernel/database.h"

namespace cli {

struct selected_functions {
  std::vector<std::int32_t> numbers;
  std::string error;
};

// Every function in address order without a selector, else the one the
// selector names.
selected_functions select_functions(const kernel::address_selection& selection, const kernel::database& db);

}  // namespace cli
