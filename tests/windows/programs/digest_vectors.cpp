// The Windows kernel module's digest, run under Wine: the MD5 test suite of
// its definition, whole and in pieces, and two digests at once (the state
// must live in the caller's context). Prints each failure; status 1 if any.
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "host/host.h"

namespace {

struct digest_case {
  std::string_view message;
  std::string_view md5;
};

// MD5 works in blocks of 64 bytes. The 62-byte message leaves no room for the padding and length
// in its first block, and the 80-byte one has data in two blocks.
constexpr std::array<digest_case, 7> test_suite{{
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
}};

std::string hex(const std::uint8_t (&digest)[DIGEST_SIZE]) {
  std::string text;
  for (const std::uint8_t byte : digest) {
    // Two hex digits and the terminating NUL that snprintf writes.
    std::array<char, 3> pair{};
    std::snprintf(pair.data(), pair.size(), "%02x", byte);
    text += pair.data();
  }
  return text;
}

// The message fed in pieces of `piece` bytes (its whole length at once for 0).
std::string digest_of(std::string_view message, std::size_t piece) {
  digest_context context{};
  host_digest_init(&context);
  // A step of 0 would never move the loop forward. One more than the length covers the message in
  // a single update, since substr stops at its end.
  if (piece == 0) piece = message.size() + 1;
  // An empty message makes no update call at all, so its digest comes from init and final alone.
  for (std::size_t at = 0; at < message.size(); at += piece) {
    const std::string_view part = message.substr(at, piece);
    host_digest_update(&context, part.data(), part.size());
  }
  std::uint8_t digest[DIGEST_SIZE];
  host_digest_final(digest, &context);
  return hex(digest);
}

int failures = 0;

void expect(std::string_view what, std::string_view message, const std::string& found,
            std::string_view expected) {
  if (found == expected) return;
  // The views carry no promise of a terminating NUL, so each is printed with its length, which
  // printf wants as an int.
  std::printf("%.*s of \"%.*s\": %s, expected %.*s\n", static_cast<int>(what.size()), what.data(),
              static_cast<int>(message.size()), message.data(), found.c_str(),
              static_cast<int>(expected.size()), expected.data());
  ++failures;
}

// Feeds "a" to one context, all of "message digest" to the other, then "bc" to the first. State
// kept outside the contexts would mix the two messages and spoil the digests.
void check_interleaved() {
  const digest_case& first = test_suite[2];
  const digest_case& second = test_suite[3];
  digest_context a{};
  digest_context b{};
  host_digest_init(&a);
  host_digest_init(&b);
  host_digest_update(&a, first.message.data(), 1);
  host_digest_update(&b, second.message.data(), second.message.size());
  host_digest_update(&a, first.message.data() + 1, first.message.size() - 1);
  std::uint8_t digest_a[DIGEST_SIZE];
  std::uint8_t digest_b[DIGEST_SIZE];
  // Finished in the opposite order to init, so ending one digest must not disturb the one still
  // open.
  host_digest_final(digest_b, &b);
  host_digest_final(digest_a, &a);
  expect("interleaved digest", first.message, hex(digest_a), first.md5);
  expect("interleaved digest", second.message, hex(digest_b), second.md5);
}

}  // namespace

int main() {
  for (const digest_case& c : test_suite) {
    expect("digest", c.message, digest_of(c.message, 0), c.md5);
    expect("digest in 1-byte pieces", c.message, digest_of(c.message, 1), c.md5);
    // Seven does not divide 64, so in the 80-byte message the piece covering bytes 63 to 69
    // straddles a block boundary.
    expect("digest in 7-byte pieces", c.message, digest_of(c.message, 7), c.md5);
  }
  check_interleaved();
  if (failures == 0) std::printf("digest_vectors: %zu messages, whole, in pieces and interleaved\n",
                                 test_suite.size());
  return failures == 0 ? 0 : 1;
}
