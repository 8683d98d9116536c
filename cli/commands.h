// The subcommands of `qtrell`, each in its own file.
#pragma once

#include <chrono>
#include <cstddef>
#include <span>

#include <CLI/CLI.hpp>

namespace cli {

// A subcommand: its word, its line in `qtrell --help`, and what adds its
// options and the callback that leaves the process's exit status in
// `status`. `command_line` is the process's whole argv (serve runs it
// again in qtrell-serve).
struct command_entry {
  const char* name;
  const char* description;
  void (*add_options)(CLI::App* command, int& status, std::span<char* const> command_line);
};

extern const command_entry GRAPH_COMMAND;
extern const command_entry FINGERPRINT_COMMAND;
extern const command_entry FUNCTIONS_COMMAND;
extern const command_entry EXPORT_COMMAND;
extern const command_entry DIFF_COMMAND;
extern const command_entry RENDER_COMMAND;
extern const command_entry SERVE_COMMAND;
extern const command_entry INDEX_COMMAND;
extern const command_entry SEARCH_COMMAND;

// The program's commands: every one in qtrell, only serve in qtrell-serve.
std::span<const command_entry* const> program_commands();

// Adds every command to the application, and the options of only the one
// that the command line names: making every command's options and checks
// would cost each run more than the rest of its start-up. A command line
// that names no command and asks for no help gets none.
void add_commands(CLI::App& app, int& status, std::span<char* const> command_line);

// --max-blocks N, shared by the commands that draw pictures.
void add_max_blocks_option(CLI::App& command, std::size_t& max_blocks);
// --layout-seconds: the time a picture's layout may take, in milliseconds.
void add_layout_seconds_option(CLI::App& command, std::chrono::milliseconds& limit);

}  // namespace cli
