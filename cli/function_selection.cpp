/*
 * Turns a selector into function numbers, which are indexes into the database's function list. A
 * chosen address need not be a function's start: any address within the function selects it. On
 * failure the numbers stay empty and the error is set, so callers test the error first.
 */
#include "cli/function_selection.h"

#include <cstdio>

namespace cli {

// Every function in address order without a selector, else the one the
// selector names.
selected_functions select_functions(const kernel::address_selection& selection, const kernel::database& db) {
  selected_functions selected;
  if (!selection.given()) {
    for (std::size_t number = 0; number < db.functions.size(); ++number) {
      selected.numbers.push_back(static_cast<std::int32_t>(number));
    }
    return selected;
  }
  const kernel::address_choice chosen = kernel::choose_address(selection, db);
  if (!chosen.address) {
    selected.error = chosen.error;
    return selected;
  }
  const std::int32_t number = db.function_number(*chosen.address);
  if (number == NO_FUNCTION) {
    char line[64];
    (void)std::snprintf(line, sizeof line, "no function contains 0x%08x", *chosen.address);
    selected.error = line;
  } else {
    selected.numbers.push_back(number);
  }
  return selected;
}

}  // namespace cli
