// Texts of the database file are byte strings: each character U+0001 to
// U+00FF of the JSON string stands for the one byte of that value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kernel {

struct byte_text {
  std::string bytes;
  std::optional<std::uint32_t> refused;  // the first character no byte stands for
};

// The bytes that valid UTF-8 text stands for.
byte_text bytes_of_text(std::string_view utf8);

// The UTF-8 text whose characters stand for bytes.
std::string text_of_bytes(std::string_view bytes);

}  // namespace kernel
