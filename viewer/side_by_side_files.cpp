/*
 * Finds a built-in page file by walking the table from front to back. The view returned points
 * straight at the table's data and takes its length from there, so no terminating zero is needed.
 */
#include "viewer/side_by_side_files.h"

#include <cstddef>
#include <span>

namespace viewer {

// Made by the build (cmake/embed_files.cmake).
struct embedded_file {
  const char* name;
  const unsigned char* data;
  std::size_t size;
};
extern const embedded_file EMBEDDED_PAGE_FILES[];
extern const std::size_t EMBEDDED_PAGE_FILE_COUNT;

std::string_view side_by_side_file(std::string_view name) {
  for (const embedded_file& file : std::span(EMBEDDED_PAGE_FILES, EMBEDDED_PAGE_FILE_COUNT)) {
    if (name == file.name) return {reinterpret_cast<const char*>(file.data), file.size};
  }
  return {};
}

}  // namespace viewer
