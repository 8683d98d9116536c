#include "common/file_replacement.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace kernel {
namespace {

// What the user's umask leaves of 0666, read once: umask can only be read by
// setting it, which must not race with threads that create files.
mode_t new_file_mode() {
  static const mode_t mode = [] {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

// The file that writing to path writes: the end of its symbolic links, so
// that renaming replaces that file and leaves the links as they are. A
// link that goes round in a loop is left for the write to report.
std::string link_target(const std::string& path) {
  constexpr int MAX_LINKS = 40;  // as the system follows them
  std::filesystem::path at = path;
  for (int followed = 0; followed < MAX_LINKS; ++followed) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(at, error))) return at.string();
    const std::filesystem::path target = std::filesystem::read_symlink(at, error);
    if (error) return at.string();
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  return at.string();
}

// The temporary file, with the mode the file it replaces has, or else the
// mode a new file gets.
int open_temporary(std::string& temporary, bool fresh_name, mode_t mode) {
  const int descriptor = fresh_name ? ::mkostemp(temporary.data(), O_CLOEXEC)
                                    : ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (descriptor >= 0 && ::fchmod(descriptor, mode) != 0) {
    const int error = errno;
    ::close(descriptor);
    (void)std::remove(temporary.c_str());
    errno = error;
    return -1;
  }
  return descriptor;
}

}  // namespace

std::string file_replacement::temporary_path(const std::string& path, std::string_view suffix) {
  return link_target(path) + std::string(suffix);
}

file_replacement::file_replacement(const std::string& path, std::string_view temporary_suffix)
    : asked_path_(path), target_(link_target(path)) {
  struct stat existing {};
  mode_t mode = new_file_mode();
  if (::stat(target_.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) {
      (void)fail(EISDIR);
      return;
    }
    // A file this process may not write is not replaced either.
    if (S_ISREG(existing.st_mode) && ::access(target_.c_str(), W_OK) != 0) {
      (void)fail(errno);
      return;
    }
    mode = existing.st_mode & 07777;
    if (!S_ISREG(existing.st_mode)) {
      in_place_ = true;
      descriptor_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
      if (descriptor_ < 0) (void)fail(errno);
      return;
    }
  } else if (errno != ENOENT) {
    (void)fail(errno);
    return;
  }
  temporary_ = temporary_suffix.empty() ? target_ + ".XXXXXX" : target_ + std::string(temporary_suffix);
  descriptor_ = open_temporary(temporary_, temporary_suffix.empty(), mode);
  if (descriptor_ < 0 && errno == ENAMETOOLONG && temporary_suffix.empty()) {
    // A name near the longest a folder allows: a short one beside it.
    temporary_ = (std::filesystem::path(target_).parent_path() / ".qtrell-XXXXXX").string();
    descriptor_ = open_temporary(temporary_, true, mode);
  }
  if (descriptor_ < 0) {
    const int error = errno;
    temporary_.clear();  // not made: nothing to remove
    (void)fail(error);
  }
}

file_replacement::~file_replacement() { abandon(); }

std::string file_replacement::fail(int error) {
  error_number_ = error;
  reason_ = std::string("cannot write: ") + std::strerror(error);
  return reason_;
}

bool file_replacement::write(std::string_view data) {
  while (!data.empty() && write_errno_ == 0) {
    const ssize_t count = ::write(descriptor_, data.data(), data.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) write_errno_ = count < 0 ? errno : EIO;
    else data.remove_prefix(static_cast<std::size_t>(count));
  }
  return write_errno_ == 0;
}

int file_replacement::release_descriptor() {
  released_ = true;
  return descriptor_;
}

void file_replacement::note_failure(int error) {
  if (write_errno_ == 0) write_errno_ = error != 0 ? error : EIO;
}

std::string file_replacement::commit() {
  if (descriptor_ < 0 && !released_) return reason_.empty() ? fail(EBADF) : reason_;
  const bool closed = released_ || ::close(descriptor_) == 0;
  if (!closed) note_failure(errno);
  descriptor_ = -1;
  released_ = false;
  if (write_errno_ == 0 && !in_place_ && std::rename(temporary_.c_str(), target_.c_str()) != 0) note_failure(errno);
  if (write_errno_ == 0) {
    temporary_.clear();
    return "";
  }
  std::string why = fail(write_errno_);
  abandon();
  return why;
}

void file_replacement::abandon() {
  if (descriptor_ >= 0 && !released_) ::close(descriptor_);
  descriptor_ = -1;
  if (!temporary_.empty()) (void)std::remove(temporary_.c_str());
  temporary_.clear();
}

}  // namespace kernel
