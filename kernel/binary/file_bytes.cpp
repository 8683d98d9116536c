/*
 * Puts a file's content, or bytes already in memory, into a shared string with zero padding after
 * it; a failed read gives null bytes and the reason in error, which callers must check before
 * view().
 */
#include "kernel/binary/file_bytes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace kernel::binary {
namespace {

file_bytes failed(std::string what) { return {.bytes = nullptr, .size = 0, .error = std::move(what)}; }

struct file_closer {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

}  // namespace

file_bytes read_file_bytes(const std::string& path) {
  const std::unique_ptr<std::FILE, file_closer> file(std::fopen(path.c_str(), "rb"));
  if (!file) return failed(std::string("cannot open: ") + std::strerror(errno));
  if (std::fseek(file.get(), 0, SEEK_END) != 0) return failed(std::string("cannot read: ") + std::strerror(errno));
  const long length = std::ftell(file.get());
  if (length < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) {
    return failed(std::string("cannot read: ") + std::strerror(errno));
  }
  const auto size = static_cast<std::size_t>(length);
  // Zeroed at full length first, so what lies past the read is already padding: a 10-byte file
  // takes 4106 bytes and reports size 10.
  auto bytes = std::make_shared<std::string>(size + FILE_PADDING, '\0');
  if (std::fread(bytes->data(), 1, size, file.get()) != size) {
    // Without a stream error the file ended before the measured length, and errno would say
    // nothing about that.
    const int error = std::ferror(file.get()) ? errno : 0;
    return failed(error != 0 ? std::string("cannot read: ") + std::strerror(error)
                             : std::string("cannot read: the file changed while it was read"));
  }
  return {.bytes = std::move(bytes), .size = size, .error = {}};
}

file_bytes file_bytes_of(std::string_view bytes) {
  auto copy = std::make_shared<std::string>(bytes.size() + FILE_PADDING, '\0');
  // Replaces as many characters as it inserts, so the zeros after them stay.
  copy->replace(0, bytes.size(), bytes);
  return {.bytes = std::move(copy), .size = bytes.size(), .error = {}};
}

}  // namespace kernel::binary
