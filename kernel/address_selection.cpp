#include "kernel/address_selection.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "kernel/function_names.h"

namespace kernel {

std::optional<addr_t> parse_address(std::string_view text) {
  int base = 10;
  // A bare "0x" is too short to lose its prefix, so it is read as decimal, stops at the x and is
  // refused.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint64_t value = 0;
  const char* const end = text.data() + text.size();
  const auto [stop, failure] = std::from_chars(text.data(), end, value, base);
  // The 64-bit value lets 4294967296 be read and then refused by range, while stop != end refuses
  // trailing text as in "12ab".
  if (text.empty() || failure != std::errc{} || stop != end || value > 0xFFFFFFFFu) {
    return std::nullopt;
  }
  return static_cast<addr_t>(value);
}

CLI::Validator address_validator() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        // CLI11 reads an empty string as acceptance and any other as the error to show.
        return parse_address(text) ? "" : "not a 32-bit address: " + text;
      },
      "", "address");
}

// The callbacks capture this, so the object must stay in place until the command line is parsed.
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
  by_address->excludes(by_name);
}

namespace {

// "0x00401000, 0x00402000": where the functions of one name start.
std::string starts_of(const database& db, const std::vector<std::size_t>& numbers) {
  std::string list;
  for (const std::size_t number : numbers) {
    // The prefix, eight digits and the NUL take 11 of the 16 bytes.
    char start[16];
    (void)std::snprintf(start, sizeof start, "0x%08x", db.functions[number].start);
    if (!list.empty()) list += ", ";
    list += start;
  }
  return list;
}

// A database file names its functions exactly, and the first of a name is
// the one meant, else a name without its ELF version; a binary's symbols
// may also be found by their demangled or undecorated names. A name
// several functions share chooses none.
address_choice choose_named_function(const database& db, const std::string& name) {
  std::vector<std::size_t> named;
  if (db.image == nullptr) {
    const auto exact = std::find_if(db.functions.begin(), db.functions.end(),
                                    [&name](const function& f) { return f.name == name; });
    if (exact != db.functions.end()) return {exact->start, {}};
    named = functions_of_some_version(db, name);
  } else {
    named = functions_named(db, name);
  }
  if (named.empty()) return {std::nullopt, "no function is named \"" + name + "\""};
  if (named.size() > 1) {
    return {std::nullopt, std::to_string(named.size()) + " functions are named \"" + name + "\", at " +
                              starts_of(db, named) + "; choose one with --address"};
  }
  return {db.functions[named.front()].start, {}};
}

}  // namespace

address_choice choose_address(const address_selection& selection, const database& db) {
  // Presence is tested, not value, so an explicit address 0 is used.
  if (selection.address) return {selection.address, {}};
  if (selection.function_name) return choose_named_function(db, *selection.function_name);
  if (db.cursor) return {db.cursor, {}};
  return {std::nullopt, "the database has no cursor; choose a function with --address or --function"};
}

}  // namespace kernel
