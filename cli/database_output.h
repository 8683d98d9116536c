// A database written as a database file at a path, as `export --output`
// writes it: beside the target first, then renamed over it, so that a
// failure leaves no half-written file.
#pragma once

#include <string>

#include "kernel/database.h"
#include "kernel/name_changes.h"

namespace cli {

// 0, or the status of the one line that said why not; names in `renamed`
// are written as changed (kernel/database_file.h).
int write_database_to_file(const std::string& path, kernel::database& db, const kernel::name_changes& renamed);

}  // namespace cli
