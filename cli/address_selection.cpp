/*
 * Turns the text of --address and --function into the one address a command works at. The options
 * only store what was typed, the address after a check that it parses; choose_address settles the
 * choice later, once a database is loaded. An explicit address wins over a name, and the
 * database's own cursor is the last resort.
 */
#include "cli/address_selection.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "kernel/binary/function_names.h"

namespace cli {

// The whole text must be one number: 4198400 and 0x401000 give the same address, while "0x",
// "12z", "-1" and 0x100000000 give nullopt.
std::optional<addr_t> parse_address(std::string_view text) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint64_t value = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, failure] = std::from_chars(text.data(), end, value, base);
  // from_chars stops without complaint at the first character it cannot use, so stop must have
  // reached end.
  if (text.empty() || failure != std::errc{} || stop != end || value > 0xFFFFFFFFu) {
    return std::nullopt;
  }
  return static_cast<addr_t>(value);
}

CLI::Validator address_validator() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        return parse_address(text) ? "" : "not a 32-bit address: " + text;
      },
      "", "address");
}

void address_selection::add_options(CLI::App& command) {
  CLI::Option* by_address =
      command
          .add_option_function<std::string>(
              "--address",
              [this](const std::string& text) { address = parse_address(text); },
              "The address to work at (the cursor): hexadecimal after 0x, or decimal")
          ->type_name("ADDRESS")
          ->check(address_validator());
  CLI::Option* by_name =
      command
          .add_option_function<std::string>(
              "--function", [this](const std::string& name) { function_name = name; },
              "The function of this name (as the database gives it, or demangled)")
          ->type_name("NAME");
  // CLI11 makes the exclusion mutual, so one call covers both orders.
  by_address->excludes(by_name);
}

namespace {

// A database file names its functions exactly; a binary's symbols may also
// be found by their demangled or undecorated names.
std::optional<std::size_t> find_named_function(const kernel::database& db, std::string_view name) {
  if (db.image != nullptr) return kernel::binary::find_function_by_name(db, name);
  // The first of several equal names wins.
  const auto named = std::find_if(db.functions.begin(), db.functions.end(),
                                  [name](const kernel::function& f) { return f.name == name; });
  if (named == db.functions.end()) return std::nullopt;
  return static_cast<std::size_t>(named - db.functions.begin());
}

}  // namespace

address_choice choose_address(const address_selection& selection, const kernel::database& db) {
  // A given address is taken as it is, without a look for a function there.
  if (selection.address) return {selection.address, {}};
  if (selection.function_name) {
    const auto named = find_named_function(db, *selection.function_name);
    if (!named) {
      return {std::nullopt, "no function is named \"" + *selection.function_name + "\""};
    }
    return {db.functions[*named].start, {}};
  }
  if (db.cursor) return {db.cursor, {}};
  return {std::nullopt, "the database has no cursor; choose a function with --address or --function"};
}

}  // namespace cli
