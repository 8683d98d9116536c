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


}  // namespace kernel
