// Runs the built qtrell command and collects what it printed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/temp_path.h"  // scoped_directory, for what a run writes

namespace test {

struct command_result {
  int status = -1;  // the exit status; -1 when it did not exit normally
  std::string out;
  std::string err;
};

// qtrell with these arguments, standard input empty.
command_result run_qtrell(const std::vector<std::string>& arguments);

// What a run changes about qtrell's surroundings.
struct run_surroundings {
  std::string standard_output;  // a file for standard output instead of `out`; "" captures it
  std::string shell_setup;      // commands of /bin/sh run first (limits, ignored signals); qtrell then replaces the shell
};

command_result run_qtrell(const std::vector<std::string>& arguments, const run_surroundings& surroundings);

// Checks that the run was refused as a usage error: exit status 2, nothing
// on standard output, and one line "qtrell: ..." holding `fragment`.
void expect_usage_error(const command_result& result, std::string_view fragment);

// A database file of tests/data/cli.
std::string cli_data(const std::string& name);

}  // namespace test
