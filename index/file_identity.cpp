#include "index/file_identity.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

// SHA-256 through OpenSSL's own functions, deprecated in favour of EVP:
// EVP fetches its digests from providers, which links nearly all of
// libcrypto's algorithms and tables into the program, and every run of
// qtrell, indexing or not, paid for relocating them at start-up.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

static_assert(sizeof(indexing::sha256_digest) == SHA256_DIGEST_LENGTH);

namespace indexing {
namespace {

std::uint32_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width && at + i < bytes.size(); ++i) {
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

const char* x86_machine(std::uint32_t code, std::uint32_t i386, std::uint32_t x86_64) {
  if (code == i386) return "x86";
  if (code == x86_64) return "x86-64";
  return "other";
}

// The format and machine from the first bytes (up to 4 KiB).
void read_kind(std::string_view head, indexed_file& file) {
  if (head.starts_with("\x7f" "ELF")) {
    file.format = "elf";
    file.machine = x86_machine(little_endian(head, 18, 2), 3, 62);
  } else if (head.starts_with("MZ")) {
    file.format = "pe";
    const std::uint32_t pe_header = little_endian(head, 0x3c, 4);
    file.machine = x86_machine(little_endian(head, pe_header + 4, 2), 0x14c, 0x8664);
  } else if (head.find_first_not_of(" \t\r\n") != std::string_view::npos &&
             head[head.find_first_not_of(" \t\r\n")] == '{') {
    file.format = "database";
    file.machine = "database";
  } else {
    file.format = "coff";
    file.machine = x86_machine(little_endian(head, 0, 2), 0x14c, 0x8664);
  }
}

struct file_closer {
  void operator()(std::FILE* f) const noexcept { (void)std::fclose(f); }
};

}  // namespace

indexed_file identify_bytes(std::string_view bytes, const std::string& path) {
  indexed_file file;
  file.path = path;
  file.size = bytes.size();
  // Not SHA256(), which OpenSSL answers through EVP.
  SHA256_CTX context;
  (void)SHA256_Init(&context);
  (void)SHA256_Update(&context, bytes.data(), bytes.size());
  (void)SHA256_Final(file.sha256.data(), &context);
  read_kind(bytes.substr(0, 4096), file);
  return file;
}

std::optional<indexed_file> identify_file(const std::string& path, std::string& error) {
  const std::unique_ptr<std::FILE, file_closer> in(std::fopen(path.c_str(), "rb"));
  if (!in) {
    error = path + ": cannot be opened: " + std::strerror(errno);
    return std::nullopt;
  }
  SHA256_CTX context;
  (void)SHA256_Init(&context);
  indexed_file file;
  file.path = path;
  std::string head;
  std::array<char, 1 << 16> buffer{};
  std::size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), in.get())) > 0) {
    if (head.size() < 4096) head.append(buffer.data(), std::min<std::size_t>(got, 4096 - head.size()));
    file.size += got;
    (void)SHA256_Update(&context, buffer.data(), got);
  }
  if (std::ferror(in.get()) != 0) {
    error = path + ": cannot be read: " + std::strerror(errno);
    return std::nullopt;
  }
  (void)SHA256_Final(file.sha256.data(), &context);
  read_kind(head, file);
  return file;
}

}  // namespace indexing
