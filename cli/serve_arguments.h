// What `qtrell serve` is told, and where it is served: the graph browser's
// HTTP server links libraries that only it needs (cpp-httplib, which brings
// OpenSSL, Brotli and the shared C++ runtime), so it runs as a program of
// its own, qtrell-serve, beside qtrell; loading them would cost every other
// command's start-up several milliseconds.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "cli/database_source.h"
#include "viewer/picture.h"

namespace cli {

struct serve_arguments {
  database_argument database;
  int port = 0;
  std::string bind = "127.0.0.1";
  bool open = false;
  std::size_t max_blocks = viewer::DEFAULT_MAX_BLOCKS;
  std::string index;  // --index: an index whose matches each function's page lists
};

// Serves and returns the exit status. In qtrell it runs qtrell-serve with
// the same command line (already checked here); in qtrell-serve it serves.
int serve(const serve_arguments& arguments, std::span<char* const> command_line);

}  // namespace cli
