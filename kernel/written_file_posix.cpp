#include <cerrno>

#include "common/file_replacement.h"
#include "kernel/written_file.h"

namespace kernel {

struct written_file::replacement {
  explicit replacement(const std::string& path) : file(path) {}
  file_replacement file;
};

std::unique_ptr<written_file> written_file::open(const std::string& path, const char* mode) {
  auto opened = std::make_unique<written_file>(made_by_open{});
  if (mode[0] != 'w') {
    opened->stream_ = std::fopen(path.c_str(), mode);
    return opened->stream_ != nullptr ? std::move(opened) : nullptr;
  }
  opened->replacement_ = std::make_unique<replacement>(path);
  file_replacement& file = opened->replacement_->file;
  if (!file.is_open()) {
    errno = file.error_number();
    return nullptr;
  }
  opened->stream_ = ::fdopen(file.descriptor(), mode);
  if (opened->stream_ == nullptr) return nullptr;  // the replacement removes its file
  (void)file.release_descriptor();
  return opened;
}

written_file::written_file(made_by_open /*unused*/) {}

written_file::~written_file() {
  if (stream_ != nullptr) (void)close();
}

int written_file::close() {
  const int error = close_stream();
  if (!replacement_) return error;
  file_replacement& file = replacement_->file;
  if (error != 0) file.note_failure(error);
  return file.commit().empty() ? 0 : file.error_number();
}

}  // namespace kernel
