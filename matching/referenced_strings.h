// The strings a function's instructions refer to, for telling apart
// functions that have no name of the file's own: an operand that names a
// location the host made up a string's name for ("asc_4020A0": the loader
// found printable text ended by a NUL there, in data), read back from the
// file's bytes at that address.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"

namespace kernel::matching {

// At most this many strings are kept of one function, the first ones its
// instructions name; each is cut at MAX_STRING_LENGTH bytes.
inline constexpr std::size_t MAX_STRINGS = 8;
inline constexpr std::size_t MAX_STRING_LENGTH = 200;

// The address a string's made-up name gives ("asc_4020A0"), or nullopt
// for every other word.
std::optional<addr_t> string_name_address(std::string_view word);

// Adds the address of each string one operand's text names to `found`,
// each once, while it holds fewer than MAX_STRINGS (exact_texts_of reads
// every operand's text already, and finds them on its way).
void add_string_names(std::string_view operand, std::vector<addr_t>& found);

// The text at ea through the host's bytes: printable characters up to a
// NUL, at least three of them; nullopt where there is no such text.
std::optional<std::string> string_at(addr_t ea);

}  // namespace kernel::matching
