// The function page's matches in an index (`qtrell serve --index`): each
// function of the served file searched as `qtrell search FILE --function`
// searches it, but for the function itself when the index holds the file.
#pragma once

#include <memory>
#include <string>

#include "serve/indexed_match.h"

namespace cli {

// Opens the index for reading and reads the served file's SHA-256: a
// lookup for the server, or the one line that says what is wrong.
struct index_lookup_result {
  server::index_lookup lookup;
  std::string error;
};
index_lookup_result open_index_lookup(const std::string& index_path, const std::string& served_path);

}  // namespace cli
