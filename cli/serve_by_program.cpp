// qtrell serve, in qtrell: qtrell-serve takes this process's place (its
// pid, its output, its signals) with the same command line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli/serve_arguments.h"
#include "common/usage_error.h"
#include "viewer/sibling_program.h"

namespace cli {

int serve(const serve_arguments& /*arguments*/, std::span<char* const> command_line) {
  std::string program = viewer::sibling_program("qtrell-serve");
  std::vector<char*> argv(command_line.begin(), command_line.end());
  argv.front() = program.data();
  argv.push_back(nullptr);
  std::cout.flush();
  (void)std::fflush(nullptr);
  ::execv(program.c_str(), argv.data());
  return kernel::report_usage_error("cannot run " + program + ": " + std::strerror(errno));
}

}  // namespace cli
