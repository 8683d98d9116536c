// Numbers as hexadecimal text, as the stand-in host writes them in
// messages, listings and database files.
#pragma once

#include <cstdint>
#include <string>

namespace kernel {

// "0x" and lowercase digits, no leading zeros: "0x401000".
std::string hex_number(std::uint64_t value);

// Exactly eight lowercase digits: "00401000".
std::string hex8(std::uint32_t value);

}  // namespace kernel
