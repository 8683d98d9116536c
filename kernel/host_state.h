// The stand-in host's own state: the loaded database and what its user
// interface answers. This is the one piece of mutable global state, as the
// real host has its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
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
};

struct host_state {
  database db;
  ui_settings ui;
  database_info info{};              // what host_database_info shows
  std::string messages;              // every message and warning shown, as shown
  std::vector<std::string> shown_graphs;
  std::optional<std::string> form_error;  // a --set that the form does not have
  int current_address_queries = 0;
  int forms_shown = 0;
};

// The host's state. Installing a database resets everything else.
host_state& host();
void install_database(database db, ui_settings ui = {});

}  // namespace kernel
