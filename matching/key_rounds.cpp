// Rounds 1 to 3: pairs by a key unique on both sides. A function with
// siblings on its side (the same text but for its numbers) waits for the
// rounds that look beyond its own text: between two releases such siblings
// swap their constants (a table's slots move, an enumeration grows), so an
// equal text says nothing about which of them it is.
#include <cstdio>

#include "matching/rounds.h"
#include "matching/unique_keys.h"

namespace kernel::matching {

std::size_t pair_stubs(match_state& state) {
  return pair_unique_keys(state, match_round::stub, [](const function_fingerprint& f) {
    return f.import.empty() ? std::nullopt : std::optional<std::string>(f.import);
  });
}

std::size_t pair_exact(match_state& state) {
  return pair_unique_keys(state, match_round::exact, [](const function_fingerprint& f) -> std::optional<std::string> {
    if (f.has_siblings) return std::nullopt;
    char crc[9];
    (void)std::snprintf(crc, sizeof crc, "%08x", f.code_crc);
    return std::optional<std::string>(f.text_digest + crc);
  });
}

std::size_t pair_names(match_state& state) {
  return pair_unique_keys(state, match_round::name, [](const function_fingerprint& f) {
    return f.own_name ? std::optional<std::string>(f.name) : std::nullopt;
  });
}

std::size_t pair_texts(match_state& state) {
  return pair_unique_keys(state, match_round::text, [](const function_fingerprint& f) -> std::optional<std::string> {
    if (f.has_siblings) return std::nullopt;
    return f.text_digest;
  });
}

}  // namespace kernel::matching
