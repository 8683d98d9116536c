/*
 * Puts a message on standard error as one prefixed line; the usage variant also returns the exit
 * status, so a command can report and return in one statement.
 */
#include "common/usage_error.h"

#include <cstdio>
#include <string>

namespace kernel {

int report_usage_error(std::string_view what) {
  report_line(what);
  return EXIT_USAGE;
}

void report_line(std::string_view what) {
  std::string line = "qtrell: ";
  line += what;
  // One line whatever the text held.
  for (char& c : line) {
    // Inner line feeds become spaces and trailing ones are then stripped: "bad\n" prints as
    // "qtrell: bad".
    if (c == '\n') c = ' ';
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  line += '\n';
  (void)std::fputs(line.c_str(), stderr);
}

}  // namespace kernel
