// Rounds 1 to 3: pairs by a key unique on both sides.
#include <cstdio>

#include "kernel/matching/rounds.h"
#include "kernel/matching/unique_keys.h"

namespace kernel::matching {

// The key joins the text digest and the code CRC, so both must agree. The CRC is padded to eight
// digits, 0x1a2b giving "00001a2b", and the ninth byte holds the terminator.
std::size_t pair_exact(match_state& state) {
  return pair_unique_keys(state, match_round::exact, [](const function_fingerprint& f) {
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", f.code_crc);
    return std::optional<std::string>(f.text_digest + crc);
  });
}

std::size_t pair_names(match_state& state) {
  return pair_unique_keys(state, match_round::name, [](const function_fingerprint& f) {
    return f.own_name ? std::optional<std::string>(f.name) : std::nullopt;
  });
}

// Functions with equal texts but different CRCs, which the exact round keeps apart, share a key
// here.
std::size_t pair_texts(match_state& state) {
  return pair_unique_keys(state, match_round::text,
                          [](const function_fingerprint& f) { return std::optional<std::string>(f.text_digest); });
}

}  // namespace kernel::matching
