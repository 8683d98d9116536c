// The 64-bit FNV-1a hash, byte by byte: small, fast and well spread enough
// for telling texts apart (not for resisting anyone).
#pragma once

#include <cstdint>
#include <string_view>

namespace kernel::matching {

inline constexpr std::uint64_t FNV_OFFSET = 0xcbf29ce484222325ULL;

constexpr std::uint64_t fnv1a(std::uint64_t hash, char c) noexcept {
  return (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
}

constexpr std::uint64_t fnv1a(std::uint64_t hash, std::string_view text) noexcept {
  for (const char c : text) hash = fnv1a(hash, c);
  return hash;
}

}  // namespace kernel::matching
