/*
 * Calls the plug-in's entries in order, then reads the outcome from the shared host state.
 */
#include "kernel/plugin_host.h"

#include <utility>

namespace kernel {
namespace {

// The order decides: a recorded failure outranks a shown graph.
plugin_outcome outcome_seen() {
  const host_state& state = host();
  if (state.form_error) return plugin_outcome::form_error;
  if (state.write_error) return plugin_outcome::write_error;
  if (state.failed_answer) return plugin_outcome::failed_answer;
  return state.shown_graphs.empty() ? plugin_outcome::no_graph : plugin_outcome::graph_shown;
}

}  // namespace

plugin_outcome run_plugin(const plugin_descriptor& plugin) {
  if (plugin.interface_version != PLUGIN_INTERFACE_VERSION) return plugin_outcome::bad_interface;
  // When init declines, neither the run nor the term entry is called.
  if (plugin.init_entry() == 0) return plugin_outcome::no_graph;
  plugin.run_entry(0);
  plugin.term_entry();
  return outcome_seen();
}

plugin_outcome run_activation(const plugin_descriptor& plugin, ui_settings ui) {
  // Comes before the run entry, as outcome_seen would otherwise report an earlier activation's
  // state.
  begin_activation(std::move(ui));
  plugin.run_entry(0);
  return outcome_seen();
}

}  // namespace kernel
