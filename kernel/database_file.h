// Database files: one JSON object with the processor, the cursor, the
// functions and the items.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kernel/database.h"
#include "kernel/name_changes.h"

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

// Receives the text of a database file piece by piece; false when it could
// not take the piece, which ends the writing.
using text_sink = std::function<bool(std::string_view)>;

// Writes the database file that loads as db into sink, one function and one
// item at a time; the regions it decodes for that are released again. False
// when the sink refused a piece.
// Names in `renamed` are written as changed, in the functions and in
// every text that names them.
bool write_database_file(database& db, const text_sink& sink, const name_changes& renamed = {});

// The whole text of that file, for tests and the fuzzer.
std::string database_file_text(database& db);

}  // namespace kernel
