// What the function page lists of a function's matches in an index of
// other binaries (`qtrell serve --index`). The server knows nothing of the
// index: the command hands it a lookup.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/host.h"

namespace server {

// One of a function's matches in an index of other binaries (`serve
// --index`), as the page lists it.
struct indexed_match {
  std::string kind;  // as `qtrell search` words it
  double similarity = 0;
  std::string file;  // the indexed file's path
  addr_t start = 0;
  std::string name;
  bool here = false;  // in the served file itself (the same SHA-256): the page links it
};

// The matches of function `number`, on the host's thread; an empty
// function when there is no index.
using index_lookup = std::function<std::vector<indexed_match>(std::int32_t number)>;

}  // namespace server
