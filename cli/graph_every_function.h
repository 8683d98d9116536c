// qtrell graph --all: the plug-in run once per function of a database, each
// a normal activation with the same form answers, every graph written into
// one folder, with its picture when asked for.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "kernel/database.h"
#include "kernel/host_state.h"

namespace cli {

struct every_function_arguments {
  bool enabled = false;                     // --all
  std::string output_dir;                   // --output-dir
  std::optional<std::string> view_format;   // --view-format svg|png|html
  std::size_t jobs = 0;                     // --jobs; 0: one per processor
  std::chrono::milliseconds layout_limit{};  // of each picture, from --layout-seconds

  // Adds --all and the options that go with it; gives --all.
  CLI::Option* add_options(CLI::App& command);
};

// Exit status 0 when no function failed, 1 when some did, 2 when the folder
// cannot be made or the form refuses an answer.
int graph_every_function(kernel::database db, const every_function_arguments& arguments,
                         const std::vector<kernel::form_setting>& settings, std::size_t max_blocks);

}  // namespace cli
