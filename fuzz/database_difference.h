// How two databases differ, as the host would see it: the round trips of
// the fuzz targets compare a database with the one its file loads as.
#pragma once

#include <optional>
#include <string>

#include "kernel/database.h"

namespace fuzz {

// The first difference between the two databases in one line, or nullopt
// when they give the host the same processor, cursor, functions and items.
// An item's bytes count as `size` bytes, those past its own as 0, as the
// host reads them. Both are decoded where they are looked at.
std::optional<std::string> database_difference(kernel::database& expected, kernel::database& actual);

}  // namespace fuzz
