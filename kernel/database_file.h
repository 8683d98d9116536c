// Database files: one JSON object with the processor, the cursor, the
// functions and the items.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kernel/database.h"

namespace kernel {

// Either the database or the one line that says why the file was refused.
struct loaded_database {
  std::optional<database> db;
  std::string error;  // names the file and what is wrong; no line feed

  [[nodiscard]] explicit operator bool() const noexcept { return db.has_value(); }
};

// Reads and loads the database file at path.
loaded_database load_database_file(const std::string& path);

// Loads a database file's text; file_name is how errors name it.
loaded_database parse_database_file(std::string_view text, std::string_view file_name);

// The database file that loads as db (every region decoded first).
std::string database_file_text(database& db);

}  // namespace kernel
