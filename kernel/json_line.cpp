/*
 * Dumps the object without indentation, so the only line feed is the one appended.
 */
#include "kernel/json_line.h"

#include <cstdio>

namespace kernel {

void print_json_line(const json_object& object) {
  std::string line = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace kernel
