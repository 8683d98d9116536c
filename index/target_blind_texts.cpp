#include "index/target_blind_texts.h"

#include <cstring>
#include <memory>
#include <string_view>

#include <xxhash.h>

namespace indexing {
namespace {

bool is_branch(std::string_view mnemonic) {
  return mnemonic == "call" || mnemonic.starts_with('j') || mnemonic.starts_with("loop");
}

struct state_freer {
  void operator()(XXH3_state_t* state) const noexcept { (void)XXH3_freeState(state); }
};

}  // namespace

kernel::digested_texts without_branch_targets(const kernel::digested_texts& texts) {
  kernel::digested_texts blind;
  blind.keep = true;
  blind.lost = texts.lost;
  for (std::size_t i = 0; i < texts.count(); ++i) {
    std::string_view text = texts.text(i);
    const std::string_view mnemonic = text.substr(0, text.find(' '));
    // A target through memory ("call [rax+8]") is no name: it stays.
    if (is_branch(mnemonic) && text.find('[') == std::string_view::npos) text = mnemonic;
    blind.add(text.data(), text.size());
  }
  return blind;
}

bool only_branches(const kernel::digested_texts& texts) {
  if (texts.count() == 0) return false;
  for (std::size_t i = 0; i < texts.count(); ++i) {
    const std::string_view text = texts.text(i);
    if (!is_branch(text.substr(0, text.find(' '))) || text.find('[') != std::string_view::npos) return false;
  }
  return true;
}

std::array<unsigned char, 16> texts_digest(const kernel::digested_texts& texts) {
  const std::unique_ptr<XXH3_state_t, state_freer> state(XXH3_createState());
  (void)XXH3_128bits_reset(state.get());
  for (std::size_t i = 0; i < texts.count(); ++i) {
    const std::string_view text = texts.text(i);
    (void)XXH3_128bits_update(state.get(), text.data(), text.size());
    (void)XXH3_128bits_update(state.get(), "\n", 1);
  }
  const XXH128_hash_t hash = XXH3_128bits_digest(state.get());
  XXH128_canonical_t canonical;
  XXH128_canonicalFromHash(&canonical, hash);
  std::array<unsigned char, 16> digest{};
  std::memcpy(digest.data(), canonical.digest, digest.size());
  return digest;
}

}  // namespace indexing
