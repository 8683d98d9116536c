/*
 * Finds a file built into the program by scanning the embedded table for its exact name, and picks
 * a media type from a name's ending.
 */
#include "serve/page_files.h"

#include <cstddef>
#include <span>

namespace server {

// Made by the build from the files of serve/page/.
struct embedded_file {
  const char* name;
  const unsigned char* data;
  std::size_t size;
};
extern const embedded_file EMBEDDED_PAGE_FILES[];
extern const std::size_t EMBEDDED_PAGE_FILE_COUNT;

std::optional<page_file> find_page_file(std::string_view name) {
  for (const embedded_file& file : std::span(EMBEDDED_PAGE_FILES, EMBEDDED_PAGE_FILE_COUNT)) {
    if (name == file.name) {
      // Both views point into the table, not at the caller's `name`, so they stay valid after that
      // argument is gone.
      return page_file{file.name, std::string_view(reinterpret_cast<const char*>(file.data), file.size)};
    }
  }
  return std::nullopt;
}

const char* media_type_of(std::string_view name) {
  // The endings are matched with their case: ".HTML" gets the fallback type.
  if (name.ends_with(".html")) return "text/html; charset=utf-8";
  if (name.ends_with(".css")) return "text/css; charset=utf-8";
  if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
  return "application/octet-stream";
}

}  // namespace server
