/*
 * Writes through a file_replacement, whose commit() gives the final word on success, and reads
 * through a stream into a string.
 */
#include "viewer/whole_file.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <utility>

#include "common/file_replacement.h"

namespace viewer {

std::string write_whole_file(const std::string& output_path, std::string_view temporary_suffix, std::string_view data) {
  return write_whole_file(output_path, temporary_suffix, [data](const piece_sink& sink) { return sink(data); });
}

std::string write_whole_file(const std::string& output_path, std::string_view temporary_suffix,
                             const std::function<bool(const piece_sink&)>& write) {
  kernel::file_replacement file(output_path, temporary_suffix);
  if (!file.is_open()) return file.reason();
  // The writer may also stop for a reason of its own; noting a failure tells the replacement that
  // the content is incomplete before commit().
  if (!write([&file](std::string_view piece) { return file.write(piece); })) file.note_failure(EIO);
  return file.commit();
}

std::optional<std::string> read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  // An empty file sets the fail state of the text stream, not of this one, and so gives an empty
  // string.
  if (in.bad()) return std::nullopt;
  return std::move(text).str();
}

}  // namespace viewer
