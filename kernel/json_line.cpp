#include "kernel/json_line.h"

#include <array>
#include <cstdio>

namespace kernel {

void print_json_line(const json_object& object) {
  std::string line = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
}

std::string hex8(std::uint32_t value) {
  static constexpr std::array<char, 16> DIGITS = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                  '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  std::string text(8, '0');
  for (std::size_t i = 8; i-- > 0; value >>= 4) text[i] = DIGITS[value & 0xF];
  return text;
}

}  // namespace kernel
