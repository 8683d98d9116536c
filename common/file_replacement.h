// A file written under a temporary name beside the one asked for, then
// renamed over it: a reader never sees half of it, and a write that fails
// leaves nothing under that name (and no temporary file either).
#pragma once

#include <string>
#include <string_view>

namespace kernel {

class file_replacement {
 public:
  // Opens the temporary file, a fresh name beside `path` (the end of its
  // symbolic links), or the one `temporary_suffix` gives when not empty; a
  // device or a pipe is written in place, as it cannot be replaced by
  // renaming. The file keeps the mode of the one it replaces, or gets the
  // one a new file would; a file this process may not write is refused.
  explicit file_replacement(const std::string& path, std::string_view temporary_suffix = {});
  ~file_replacement();
  file_replacement(const file_replacement&) = delete;
  file_replacement& operator=(const file_replacement&) = delete;

  // The temporary file's path for `path` and `suffix`, as the constructor
  // makes it: for whoever must remove what a killed writer left.
  static std::string temporary_path(const std::string& path, std::string_view suffix);

  [[nodiscard]] bool is_open() const { return descriptor_ >= 0; }
  // When not open: "PATH: cannot write: reason", PATH as the caller gave it,
  // and the reason alone ("cannot write: reason").
  [[nodiscard]] std::string error() const { return asked_path_ + ": " + reason_; }
  [[nodiscard]] const std::string& reason() const { return reason_; }
  // The errno of the failure that reason() tells of.
  [[nodiscard]] int error_number() const { return error_number_; }
  [[nodiscard]] int descriptor() const { return descriptor_; }

  // Every byte of `data`; false (the error kept) when one write fails.
  bool write(std::string_view data);
  // The descriptor now belongs to the caller (a stream that closes it);
  // commit() then expects it closed.
  int release_descriptor();
  // A write through the released descriptor failed with `error`: the file
  // will not be put in place.
  void note_failure(int error);
  // Closes the file and puts it in place; "" when done, else the reason
  // (nothing is left behind).
  std::string commit();
  // Closes and removes the temporary file.
  void abandon();

 private:
  std::string fail(int error);
  std::string asked_path_, target_, temporary_;
  int descriptor_ = -1;
  int write_errno_ = 0;
  bool in_place_ = false;
  bool released_ = false;
  std::string reason_;
  int error_number_ = 0;
};

}  // namespace kernel
