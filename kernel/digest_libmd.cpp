// The host's 128-bit digest: MD5 through libmd, a small static library.
// The caller's context holds the MD5 state itself between the calls.
//
// OpenSSL's libcrypto did this before, but linking it (even its MD5 alone)
// runs its processor detection (a series of CPUID instructions) before
// main, tens of microseconds of every run of qtrell; libmd runs nothing
// until asked. The digest is a
// fingerprint, not a security measure.
#include <md5.h>

#include <cstdint>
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
  MD5Init(state_of(context));
}

void HOST_CALL host_digest_update(digest_context* context, const void* data, std::size_t length) {
  if (context == nullptr || data == nullptr) {
    return;
  }
  MD5Update(state_of(context), static_cast<const std::uint8_t*>(data), length);
  kernel::digested_texts& digested = kernel::digested_on_this_thread();
  if (digested.keep) digested.add(data, length);
}

void HOST_CALL host_digest_final(std::uint8_t* digest, digest_context* context) {
  if (context == nullptr) {
    return;
  }
  std::uint8_t result[MD5_DIGEST_LENGTH] = {};
  MD5Final(result, state_of(context));
  std::memset(context->opaque, 0, sizeof context->opaque);
  if (digest != nullptr) {
    std::memcpy(digest, result, DIGEST_SIZE);
  }
}

}  // extern "C"
