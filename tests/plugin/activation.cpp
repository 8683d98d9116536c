/*
 * Runs the graph command once on a small in-memory function and copies what the host recorded into
 * a plain struct. The database and the output file live for that one call. The returned activation
 * holds copies, so tests can read it after both are gone.
 */
#include "tests/plugin/activation.h"

#include "plugin/plugin.h"
#include "tests/support/temp_path.h"
#include "tests/support/test_host.h"

namespace test {

namespace {

// The four items take 2 + 2 + 3 + 1 bytes and fill 0x401000 to 0x401008 without a gap; the jz
// skips the inc to reach the retn.
kernel::database sample_database() {
  kernel::item_record first = code(sample_start, 2, "test", NO_ADDR, false, {"eax", "eax"});
  first.line += std::string(" ") + sample_comment;
  return kernel::database::from_items(
      {first, code(0x401002, 2, "jz", 0x401007, false, {"short loc_401007"}),
       code(0x401004, 3, "inc", NO_ADDR, false, {"eax"}), code(0x401007, 1, "retn")},
      {function(sample_start, sample_end, "sample")});
}

}  // namespace

activation run_activation(kernel::ui_settings ui) {
  const scoped_temp_file output;
  ui.output_path = output.path();
  ui.echo_messages = false;
  const scoped_database db(sample_database(), std::move(ui));
  plugin_run(0);

  const kernel::host_state& host = db.state();
  activation seen;
  if (!host.shown_graphs.empty()) seen.gdl = read_file(output.path());
  seen.shown_graphs = host.shown_graphs;
  seen.messages = host.messages;
  seen.current_address_queries = host.current_address_queries;
  seen.forms_shown = host.forms_shown;
  return seen;
}

}  // namespace test
