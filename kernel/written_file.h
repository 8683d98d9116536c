// A file the plug-in writes through the host: a stream onto a temporary
// file beside the path asked for, which takes that path's place only once
// it is closed whole. A file that could not be written leaves nothing
// behind, under either name. Each build has its own (POSIX, Windows).
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace kernel {

class written_file {
  struct made_by_open {};  // only open() makes one

 public:
  explicit written_file(made_by_open /*unused*/);
  // nullptr when the file cannot be opened, errno saying why. A mode other
  // than writing ("r", "a") opens the path itself.
  static std::unique_ptr<written_file> open(const std::string& path, const char* mode);
  ~written_file();
  written_file(const written_file&) = delete;
  written_file& operator=(const written_file&) = delete;

  [[nodiscard]] std::FILE* stream() const { return stream_; }
  // Closes the stream and puts the file in place: 0, or the errno of what
  // failed (a write, the close, the rename); the file is then gone.
  int close();

  struct replacement;  // the build's own

 private:
  // Closes the stream: 0, or the errno of a write or of the close that
  // failed (EBADF when none is open). The file stays where it was written.
  int close_stream();

  std::FILE* stream_ = nullptr;
  std::unique_ptr<replacement> replacement_;  // none for a file opened in place
};

}  // namespace kernel
