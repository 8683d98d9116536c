// --address and --function: which address a run of the plug-in starts
// from, alike for both hosts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

#include "host/host.h"
#include "kernel/database.h"

namespace kernel {

// "0x" and hexadecimal digits, or decimal digits, within 32 bits.
std::optional<addr_t> parse_address(std::string_view text);
// For an option that takes an address: refuses, naming it, what
// parse_address cannot read.
CLI::Validator address_validator();

struct address_selection {
  std::optional<addr_t> address;
  std::optional<std::string> function_name;

  // Adds the two options, each excluding the other.
  void add_options(CLI::App& command);
  [[nodiscard]] bool given() const noexcept { return address || function_name; }
};

// An address, or the one line that says why there is none.
struct address_choice {
  std::optional<addr_t> address;
  std::string error;
};

// The selected address on `db`: --address, else the start of the function
// --function names, else the database's cursor.
address_choice choose_address(const address_selection& selection, const database& db);

}  // namespace kernel
