#include "loader/file_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kernel::binary {
namespace {

file_bytes failed(std::string what) {
  return {.owner = nullptr, .bytes = {}, .error = std::move(what) + ": " + std::strerror(errno)};
}

struct descriptor {
  int fd = -1;
  ~descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// The file's pages with zero pages after them, in one stretch of
// addresses.
struct mapping {
  void* address = MAP_FAILED;
  std::size_t length = 0;

  mapping() = default;
  mapping(const mapping&) = delete;
  mapping& operator=(const mapping&) = delete;
  ~mapping() {
    if (address != MAP_FAILED) ::munmap(address, length);
  }
};

std::size_t page_rounded(std::size_t size) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return (size + page - 1) / page * page;
}

}  // namespace

file_bytes read_file_bytes(const std::string& path) {
  descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return failed("cannot open");
  struct stat status {};
  if (::fstat(file.fd, &status) != 0) return failed("cannot read");
  if (!S_ISREG(status.st_mode)) {
    errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    return failed("cannot read");
  }
  const auto size = static_cast<std::size_t>(status.st_size);
  auto mapped = std::make_shared<mapping>();
  mapped->length = page_rounded(size) + FILE_PADDING;
  mapped->address = ::mmap(nullptr, mapped->length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped->address == MAP_FAILED) return failed("cannot map");
  if (size != 0 && ::mmap(mapped->address, size, PROT_READ, MAP_PRIVATE | MAP_FIXED, file.fd, 0) == MAP_FAILED) {
    return failed("cannot map");
  }
  const std::string_view bytes(static_cast<const char*>(mapped->address), size);
  return {.owner = std::move(mapped), .bytes = bytes, .error = {}};
}

file_bytes file_bytes_of(std::string_view bytes) {
  auto copy = std::make_shared<std::string>(bytes.size() + FILE_PADDING, '\0');
  copy->replace(0, bytes.size(), bytes);
  const std::string_view view(copy->data(), bytes.size());
  return {.owner = std::move(copy), .bytes = view, .error = {}};
}

}  // namespace kernel::binary
