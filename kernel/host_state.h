// The stand-in host's own state: the loaded database and what its user
// interface answers. This is the one piece of mutable global state, as the
// real host has its own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/database.h"

namespace kernel {

// How the host answers a form.
enum class form_mode {
  defaults,     // as a user who presses Enter: the plug-in's defaults stand
  interactive,  // a prompt per field on the terminal
  cancel,       // the user cancels
};

struct form_setting {
  std::string field;  // as the user wrote it ("Edge Type", "edgetype")
  std::string value;  // a button's name or a decimal number
};

struct ui_settings {
  std::optional<addr_t> current_address;  // what ui_current_address reports
  std::optional<std::string> output_path; // host_temp_name gives this when set
  form_mode mode = form_mode::defaults;
  std::vector<form_setting> settings;     // --set, applied to the form's fields
  bool echo_messages = true;              // messages also go to standard error
  bool print_shown_paths = true;          // a shown graph's path goes to standard output
  // The graph viewer: called with the file's path when the plug-in asks the
  // host to show a graph, after the path is printed.
  std::function<void(const std::string& path)> show_graph;
};

// A host operation whose answer failed (it threw) and was replaced by its
// fallback: what the plug-in drew from it may be wrong.
struct failed_answer {
  std::string_view operation;  // "host_mnemonic"
  std::string reason;          // "out of memory"; empty when it could not be kept
};

struct host_state {
  database db;
  ui_settings ui;
  database_info info{};              // what host_database_info shows
  std::string messages;              // every message and warning shown, as shown
  std::vector<std::string> shown_graphs;
  std::vector<std::string> made_temp_files;  // by host_temp_name, this activation
  // The first output the host could not write, as one line: a graph file
  // ("PATH: cannot write: reason") or standard output. The plug-in never
  // learns of it; the host's exit status does.
  std::optional<std::string> write_error;
  // The first graph file the plug-in could not open for writing, as one
  // line ("PATH: cannot write: reason"); the plug-in says so in its own words.
  std::optional<std::string> open_error;
  // The first answer that failed. The plug-in never learns of it either, and
  // draws on with the fallback; the host's exit status says so.
  std::optional<kernel::failed_answer> failed_answer;
  std::optional<std::string> form_error;  // a --set that the form does not have
  int current_address_queries = 0;
  int forms_shown = 0;
};

// The host's state. Installing a database resets everything else.
host_state& host();
void install_database(database db, ui_settings ui = {});
// A fresh activation on the installed database: what the last one left (its
// messages, graphs and answers) is gone, the database stays.
void begin_activation(ui_settings ui);

// "the host could not answer host_mnemonic: out of memory": what both hosts
// say when an activation had a failed answer.
std::string failed_answer_line(const failed_answer& failed);

// "main at 004016d5": the function the plug-in last asked for, as a graph's
// title names it.
std::string shown_function_title();

// What host_func_by_number last answered on this thread: functions are
// analysed on several threads at once, each with its own answer.
func_record& function_answer_of_this_thread();

}  // namespace kernel
