// Graph files written under a temporary name beside their path, then moved
// over it (MoveFileEx replaces an existing file, where rename would fail);
// a device is written in place.
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "kernel/written_file.h"

namespace kernel {

struct written_file::replacement {
  std::string path, temporary;
};

namespace {

// A device (NUL, a console, a pipe) cannot be replaced by moving: it is
// written as it is.
bool is_device(const std::string& path) {
  const HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const DWORD type = GetFileType(file);
  CloseHandle(file);
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

std::string temporary_beside(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  return path + ".part-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
}

}  // namespace

std::unique_ptr<written_file> written_file::open(const std::string& path, const char* mode) {
  auto opened = std::make_unique<written_file>(made_by_open{});
  if (mode[0] != 'w' || is_device(path)) {
    opened->stream_ = std::fopen(path.c_str(), mode);
    return opened->stream_ != nullptr ? std::move(opened) : nullptr;
  }
  opened->replacement_ = std::make_unique<replacement>(replacement{path, temporary_beside(path)});
  opened->stream_ = std::fopen(opened->replacement_->temporary.c_str(), mode);
  return opened->stream_ != nullptr ? std::move(opened) : nullptr;
}

written_file::written_file(made_by_open /*unused*/) {}

written_file::~written_file() {
  if (stream_ != nullptr) (void)close();
}

int written_file::close() {
  int error = close_stream();
  if (!replacement_) return error;
  const replacement& names = *replacement_;
  if (error == 0 && MoveFileExA(names.temporary.c_str(), names.path.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
    error = EACCES;
  }
  if (error != 0) (void)std::remove(names.temporary.c_str());
  return error;
}

}  // namespace kernel
