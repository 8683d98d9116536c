// What both fuzz targets do with a database that loaded: install it and have
// the plug-in graph every function, as the host would on each in turn.
#pragma once

#include <utility>

#include "kernel/host_state.h"
#include "plugin/plugin.h"

namespace fuzz {

inline kernel::host_state& graph_every_function(kernel::database db) {
  kernel::ui_settings ui;
  ui.output_path = "/dev/null";
  ui.echo_messages = false;
  kernel::install_database(std::move(db), ui);
  kernel::host_state& host = kernel::host();
  for (const kernel::function& f : host.db.functions) {
    host.ui.current_address = f.start;
    if (PLUGIN.init_entry() != 0) PLUGIN.run_entry(0);
  }
  return host;
}

}  // namespace fuzz
