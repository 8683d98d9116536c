// Runs the plug-in through its descriptor, as the host does after loading
// the module. Every host of the plug-in (the commands, the graph server)
// goes through here.
#pragma once

#include "kernel/host_state.h"
#include "plugin/plugin.h"

namespace kernel {

enum class plugin_outcome {
  graph_shown,
  no_graph,        // declined, or the activation ended without a graph
  form_error,      // the form was asked for a field or value it does not have
  write_error,     // the graph file or standard output could not be written
  failed_answer,   // a host operation failed and answered its fallback
  bad_interface,   // a descriptor of another interface version
};

// The init entry, and when it accepts the database, the run entry with 0
// and the term entry; the outcome from what the host saw meanwhile.
plugin_outcome run_plugin(const plugin_descriptor& plugin);

// One more activation of a plug-in whose init entry accepted the installed
// database: what the last one left is gone, then the run entry with 0.
plugin_outcome run_activation(const plugin_descriptor& plugin, ui_settings ui);

}  // namespace kernel
