// The shape of a normalized text: the text with its numbers left out, so
// that functions which differ only in constants (wrappers that call through
// another slot of a table, or pass another value of an enumeration) have
// the same shape. Such siblings are what shifts between two releases, so
// the shape tells when a function's own text cannot tell it apart.
#pragma once

#include <cstdint>
#include <string_view>

namespace kernel::matching {

// The 64-bit FNV-1a hash `hash` continued with the text's shape: a number
// (a word that begins with a digit: "8", "0x1e8", "10h") is left out,
// registers ("r8", "xmm1") and everything else stay.
std::uint64_t add_shape(std::uint64_t hash, std::string_view text) noexcept;

}  // namespace kernel::matching
