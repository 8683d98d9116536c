// The binary's functions as the page lists them, copied once from the
// database so that requests read them without touching the host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/database.h"

namespace server {

struct listed_function {
  addr_t start = 0;
  addr_t end = 0;
  std::string name;
  std::string demangled;  // "" unless the name is a mangled C++ name
};

class function_index {
 public:
  explicit function_index(const kernel::database& db);

  [[nodiscard]] const std::vector<listed_function>& functions() const { return functions_; }
  [[nodiscard]] const listed_function& at(std::int32_t number) const {
    return functions_[static_cast<std::size_t>(number)];
  }
  // The number of the function that starts at the address that `text`
  // spells (one to eight hexadecimal digits); nullopt for anything else.
  [[nodiscard]] std::optional<std::int32_t> find(std::string_view text) const;

 private:
  std::vector<listed_function> functions_;  // in start order
};

// "004016d5"
std::string hex_address(addr_t address);

}  // namespace server
