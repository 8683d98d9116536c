// Output for scripts: JSON Lines, one object per line.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace kernel {

// An object whose members keep the order they were given in.
using json_object = nlohmann::ordered_json;

// The object on one line of standard output. Bytes of a name that are not
// UTF-8 become U+FFFD, so that every line stays valid JSON.
void print_json_line(const json_object& object);

// "0040100a": eight lowercase hexadecimal digits, as addresses are written.
std::string hex8(std::uint32_t value);

}  // namespace kernel
