// What the POSIX and Windows written files share: the reason a stream's
// writes or its close failed. (Making and dropping one stay with each
// build's own, which alone knows its replacement.)
#include <cerrno>

#include "kernel/written_file.h"

namespace kernel {

int written_file::close_stream() {
  std::FILE* stream = stream_;
  stream_ = nullptr;
  if (stream == nullptr) return EBADF;
  // The host kept the reason of a write that failed when it failed.
  const bool failed_before = std::ferror(stream) != 0;
  const bool closed = std::fclose(stream) == 0;
  // The close's own reason first: a stream that failed earlier often fails
  // its close for the same reason.
  return !closed ? errno : failed_before ? EIO : 0;
}

}  // namespace kernel
