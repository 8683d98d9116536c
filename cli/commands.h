// The subcommands of `qtrell`, each in its own file.
#pragma once

#include <cstddef>
#include <span>

#include <CLI/CLI.hpp>

namespace cli {

// Each adds its subcommand to the application; the callback it installs
// leaves the process's exit status in `status`.
void add_graph_command(CLI::App& app, int& status);
void add_fingerprint_command(CLI::App& app, int& status);
void add_functions_command(CLI::App& app, int& status);
void add_export_command(CLI::App& app, int& status);
void add_diff_command(CLI::App& app, int& status);
void add_render_command(CLI::App& app, int& status);
// `command_line` is the process's whole argv, run again by qtrell-serve.
void add_serve_command(CLI::App& app, int& status, std::span<char* const> command_line);

// The program's commands: every one in qtrell, only serve in qtrell-serve.
void add_commands(CLI::App& app, int& status, std::span<char* const> command_line);

// --max-blocks N, shared by the commands that draw pictures.
void add_max_blocks_option(CLI::App& command, std::size_t& max_blocks);

}  // namespace cli
