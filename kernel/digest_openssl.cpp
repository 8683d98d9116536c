// The host's 128-bit digest: MD5 through OpenSSL's own MD5 functions. The
// caller's context holds the MD5 state itself between the calls.
//
// These functions are deprecated in favour of the EVP interface, but EVP
// fetches its digests from providers: it links nearly all of libcrypto's
// algorithms into the program and sets the provider machinery up at the
// first digest, which cost every run of qtrell more than all its digests.
// The digest is a fingerprint, not a security measure, so no provider or
// system crypto policy has a say in it.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>

#include <cstring>

#include "host/host.h"
#include "kernel/digested_texts.h"

namespace {

static_assert(sizeof(MD5_CTX) <= sizeof(digest_context::opaque));
static_assert(alignof(MD5_CTX) <= alignof(digest_context));

MD5_CTX* state_of(digest_context* context) {
  // The opaque bytes are suitably aligned and large enough (above), and
  // hold nothing but this state.
  return reinterpret_cast<MD5_CTX*>(context->opaque);
}

}  // namespace

extern "C" {

void HOST_CALL host_digest_init(digest_context* context) {
  if (context == nullptr) {
    return;
  }
  std::memset(context->opaque, 0, sizeof context->opaque);
  MD5_Init(state_of(context));
}

void HOST_CALL host_digest_update(digest_context* context, const void* data, std::size_t length) {
  if (context == nullptr || data == nullptr) {
    return;
  }
  MD5_Update(state_of(context), data, length);
  kernel::digested_texts& digested = kernel::digested_on_this_thread();
  if (digested.keep) digested.add(data, length);
}

void HOST_CALL host_digest_final(std::uint8_t* digest, digest_context* context) {
  if (context == nullptr) {
    return;
  }
  unsigned char result[MD5_DIGEST_LENGTH] = {};
  MD5_Final(result, state_of(context));
  std::memset(context->opaque, 0, sizeof context->opaque);
  if (digest != nullptr) {
    std::memcpy(digest, result, DIGEST_SIZE);
  }
}

}  // extern "C"
