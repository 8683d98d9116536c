// The host's 128-bit digest: MD5 through OpenSSL's EVP interface. The
// caller's context holds a pointer to the EVP state between the calls.
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>

#include "host/host.h"

namespace {

static_assert(sizeof(EVP_MD_CTX*) <= sizeof(digest_context::opaque));

EVP_MD_CTX* state_of(const digest_context* context) {
  EVP_MD_CTX* state = nullptr;
  std::memcpy(&state, context->opaque, sizeof state);
  return state;
}

void keep_state(digest_context* context, EVP_MD_CTX* state) {
  std::memcpy(context->opaque, &state, sizeof state);
}

// MD5 from the default provider, fetched once. The system's OpenSSL
// configuration is not loaded: the digest is a fingerprint, not a security
// measure, so no crypto policy may change or refuse it, and reading the
// configuration would cost every run more than all its digests.
const EVP_MD* md5() {
  static const EVP_MD* const fetched = [] {
    OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ADD_ALL_CIPHERS | OPENSSL_INIT_NO_ADD_ALL_DIGESTS,
                        nullptr);
    return EVP_MD_fetch(nullptr, "MD5", nullptr);
  }();
  return fetched;
}

}  // namespace

extern "C" {

void HOST_CALL host_digest_init(digest_context* context) {
  if (context == nullptr) {
    return;
  }
  std::memset(context->opaque, 0, sizeof context->opaque);
  EVP_MD_CTX* state = EVP_MD_CTX_new();
  if (state != nullptr && (md5() == nullptr || EVP_DigestInit_ex(state, md5(), nullptr) != 1)) {
    EVP_MD_CTX_free(state);
    state = nullptr;
  }
  keep_state(context, state);
}

void HOST_CALL host_digest_update(digest_context* context, const void* data, std::size_t length) {
  if (context == nullptr || data == nullptr) {
    return;
  }
  if (EVP_MD_CTX* state = state_of(context)) {
    EVP_DigestUpdate(state, data, length);
  }
}

void HOST_CALL host_digest_final(std::uint8_t* digest, digest_context* context) {
  if (context == nullptr) {
    return;
  }
  EVP_MD_CTX* state = state_of(context);
  unsigned char result[EVP_MAX_MD_SIZE] = {};
  if (state != nullptr) {
    EVP_DigestFinal_ex(state, result, nullptr);
    EVP_MD_CTX_free(state);
  }
  keep_state(context, nullptr);
  if (digest != nullptr) {
    std::memcpy(digest, result, DIGEST_SIZE);
  }
}

}  // extern "C"
