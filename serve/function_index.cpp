#include "serve/function_index.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "kernel/function_names.h"

namespace server {

function_index::function_index(const kernel::database& db) {
  functions_.reserve(db.functions.size());
  for (const kernel::function& function : db.functions) {
    functions_.push_back({function.start, function.end, function.name,
                          kernel::demangled_name(function.name).value_or("")});
  }
}

std::optional<std::int32_t> function_index::find(std::string_view text) const {
  if (text.empty() || text.size() > 8) return std::nullopt;
  addr_t address = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), address, 16);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  const auto found = std::lower_bound(functions_.begin(), functions_.end(), address,
                                      [](const listed_function& f, addr_t a) { return f.start < a; });
  if (found == functions_.end() || found->start != address) return std::nullopt;
  return static_cast<std::int32_t>(found - functions_.begin());
}

std::string hex_address(addr_t address) {
  char text[16];
  (void)std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(address));
  return text;
}

}  // namespace server
