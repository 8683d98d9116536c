#include "common/json_line.h"

#include <cstdio>

namespace kernel {

void print_json_line(const json_object& object) {
  std::string line = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  line += '\n';
  // A failed write stays on the stream: the command checks it once, at its end.
  (void)std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace kernel
