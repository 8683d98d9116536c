/*
 * Takes a plug-in through its entry points in order (init, run, term), then turns what the host
 * state holds into one outcome, in which either error outranks a shown graph.
 */
#include "cli/plugin_host.h"

#include "kernel/host_state.h"

namespace cli {

plugin_outcome run_plugin(const plugin_descriptor& plugin) {
  if (plugin.interface_version != PLUGIN_INTERFACE_VERSION) return plugin_outcome::bad_interface;
  if (plugin.init_entry() == 0) return plugin_outcome::no_graph;
  plugin.run_entry(0);
  plugin.term_entry();

  const kernel::host_state& host = kernel::host();
  if (host.form_error) return plugin_outcome::form_error;
  if (host.write_error) return plugin_outcome::write_error;
  return host.shown_graphs.empty() ? plugin_outcome::no_graph : plugin_outcome::graph_shown;
}

}  // namespace cli
