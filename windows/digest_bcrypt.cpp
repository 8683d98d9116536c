// The host's MD5 digest over the Windows CNG API, so that the Windows kernel
// module needs no third-party library. BCrypt allocates its own hash object;
// the caller's context only holds the two handles.
#include <windows.h>
#include <bcrypt.h>

#include <cstring>

#include "host/host.h"

namespace {

struct bcrypt_digest {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
};
static_assert(sizeof(bcrypt_digest) <= sizeof(digest_context::opaque));

bcrypt_digest load(const digest_context* context) {
  bcrypt_digest digest;
  std::memcpy(&digest, context->opaque, sizeof digest);
  return digest;
}

void store(digest_context* context, const bcrypt_digest& digest) {
  std::memcpy(context->opaque, &digest, sizeof digest);
}

void close(bcrypt_digest& digest) {
  if (digest.hash != nullptr) BCryptDestroyHash(digest.hash);
  if (digest.algorithm != nullptr) BCryptCloseAlgorithmProvider(digest.algorithm, 0);
  digest = {};
}

bool succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

extern "C" {

// A failure to set up leaves both handles null: updates are ignored and the
// digest comes out as zeros rather than crashing the host.
void HOST_CALL host_digest_init(digest_context* context) {
  bcrypt_digest digest;
  if (!succeeded(BCryptOpenAlgorithmProvider(&digest.algorithm, BCRYPT_MD5_ALGORITHM, nullptr, 0)) ||
      !succeeded(BCryptCreateHash(digest.algorithm, &digest.hash, nullptr, 0, nullptr, 0, 0))) {
    close(digest);
  }
  store(context, digest);
}

void HOST_CALL host_digest_update(digest_context* context, const void* data, std::size_t length) {
  const bcrypt_digest digest = load(context);
  if (digest.hash == nullptr || length == 0) return;
  // BCryptHashData does not write through its input pointer.
  BCryptHashData(digest.hash, static_cast<PUCHAR>(const_cast<void*>(data)),
                 static_cast<ULONG>(length), 0);
}

void HOST_CALL host_digest_final(std::uint8_t* result, digest_context* context) {
  bcrypt_digest digest = load(context);
  std::memset(result, 0, DIGEST_SIZE);
  if (digest.hash != nullptr) {
    BCryptFinishHash(digest.hash, result, static_cast<ULONG>(DIGEST_SIZE), 0);
  }
  close(digest);
  store(context, digest);
}

}  // extern "C"
