// The host's plain form of a tagged disassembly line.
#pragma once

#include <string>
#include <string_view>

namespace kernel {

// Drops the colour tags and lowers A-Z; the byte quoted by tag 3 stays as
// it stands.
std::string plain_text(std::string_view tagged);

}  // namespace kernel
