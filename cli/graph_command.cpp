// qtrell graph: the plug-in's graph command on the function at one address.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kernel/address_selection.h"
#include "cli/commands.h"
#include "cli/database_source.h"
#include "cli/graph_every_function.h"
#include "loader/function_prefetch.h"
#include "common/usage_error.h"
#include "kernel/host_state.h"
#include "kernel/plugin_host.h"
#include "plugin/plugin.h"
#include "viewer/child_registry.h"
#include "viewer/picture.h"

namespace cli {
namespace {

// The host learns the form's fields only when the plug-in shows it; the
// help names them so that --set can be written beforehand.
constexpr const char* form_fields_help =
    "The plug-in asks for its graph options in a form. Answer a field with\n"
    "--set FIELD=VALUE (FIELD ignores case, blanks and hyphens; a button's\n"
    "name ignores case); unanswered fields keep their defaults:\n"
    "  Edge Type           manhattan | splines (default)\n"
    "  Layout Algorithm    minbackward | mindepthslow (default) | maxdepthslow\n"
    "  Enable Finetuning   yes (default) | no\n"
    "  Strip Comments      yes | no (default)\n"
    "  Layout Downfactor   a decimal number (default 100)\n"
    "  X-Line Space        a decimal number (default 20)\n"
    "  X-Node Space        a decimal number (default 30)\n"
    "\n"
    "Exit status: 0 when a graph was shown (its path is printed), 1 when the\n"
    "run ended without one or the graph file or its path could not be\n"
    "written, 2 for a usage error or a database that cannot be loaded. With\n"
    "--all: 0 when no function failed, 1 when some did; with --view: 2 when\n"
    "the picture could not be drawn (the GDL file is written).";

// Holds what the options below write into. The parser keeps references to these fields, so they
// must stay at one address until the callback has run.
struct graph_arguments {
  database_argument database;
  kernel::address_selection selection;
  std::optional<std::string> output;
  std::optional<std::string> view;  // a picture of the graph, when it is shown
  std::size_t max_blocks = viewer::DEFAULT_MAX_BLOCKS;
  std::chrono::milliseconds layout_limit = viewer::DEFAULT_LAYOUT_LIMIT;
  // Parsing leaves the layout_limit inside this one at zero; run_graph fills it from the field
  // above.
  every_function_arguments all;
  std::vector<kernel::form_setting> settings;
  bool cancel = false;
  bool interactive = false;
};

// "FIELD=VALUE", split at the first "="; FIELD must not be empty.
std::optional<kernel::form_setting> parse_setting(const std::string& text) {
  // Later equals signs belong to the value: "A=b=c" gives field "A" and value "b=c". "A=" is
  // accepted with an empty value, while "=b" and "A" are refused.
  const auto equals = text.find('=');
  if (equals == std::string::npos || equals == 0) return std::nullopt;
  return kernel::form_setting{text.substr(0, equals), text.substr(equals + 1)};
}

// The answers from --set are passed on separately, whatever the mode. The parser refuses --cancel
// together with --interactive, so the order of these tests decides nothing for a parsed command
// line.
kernel::form_mode chosen_mode(const graph_arguments& arguments) {
  if (arguments.cancel) return kernel::form_mode::cancel;
  if (arguments.interactive) return kernel::form_mode::interactive;
  return kernel::form_mode::defaults;
}

// The stand-in host's graph viewer: the picture of the graph the plug-in
// shows, titled after its function. Only a failure is said, after the
// plug-in's own messages.
// The host keeps the viewer beyond this command, so the failure it leaves is
// shared rather than referred to.
using view_failure = std::shared_ptr<std::optional<std::string>>;

// Requires arguments.view to be set and its extension to be known, since both are dereferenced
// unchecked; run_graph tests the extension first and calls this only with a view.
std::function<void(const std::string&)> picture_viewer(const graph_arguments& arguments, const view_failure& failure) {
  viewer::picture_request request;
  request.output_path = *arguments.view;
  request.format = *viewer::format_of(*arguments.view);
  request.max_blocks = arguments.max_blocks;
  request.layout_limit = arguments.layout_limit;
  // The request is captured by value because the viewer is called after this function has
  // returned. It is mutable so that the title can be filled in at that time, when the host knows
  // which function is shown.
  return [request, failure](const std::string& gdl_path) mutable {
    request.title = kernel::shown_function_title();
    const viewer::picture_outcome outcome = viewer::make_picture(gdl_path, request);
    if (outcome.status != viewer::picture_status::written) *failure = outcome.message;
    else if (!outcome.message.empty()) kernel::report_line(outcome.message);  // drawn, with a note
  };
}

int run_graph(const graph_arguments& arguments) {
  // Tested before the database is loaded, so that a wrong extension is refused without that work
  // and before any graph is written.
  if (arguments.view && !viewer::format_of(*arguments.view)) {
    return kernel::report_usage_error(*arguments.view + ": the picture's extension must be .svg, .png, .html, .dot or .json");
  }
  load_result loaded = load_database(arguments.database.path, arguments.database.options);
  if (!loaded.db) return kernel::report_usage_error(loaded.error);
  // Called ahead of the split below because the single graph and --all can both draw pictures.
  viewer::end_children_on_stop_signals();
  if (arguments.all.enabled) {
    // The arguments are const, so the layout limit goes into a copy. The run keeps a reference to
    // that copy, which lives until the call returns.
    every_function_arguments all = arguments.all;
    all.layout_limit = arguments.layout_limit;
    return graph_every_function(std::move(*loaded.db), all, arguments.settings, arguments.max_blocks);
  }
  // Must come before the database is moved into the host, as the choice is made from loaded.db.
  // With --all this point is not reached, so no address is needed there.
  const kernel::address_choice chosen = kernel::choose_address(arguments.selection, *loaded.db);
  if (!chosen.address) return kernel::report_usage_error(arguments.database.path + ": " + chosen.error);

  kernel::ui_settings ui;
  ui.current_address = chosen.address;
  ui.output_path = arguments.output;
  ui.mode = chosen_mode(arguments);
  ui.settings = arguments.settings;
  // Two levels: the pointer is always set, and the optional inside stays empty unless the viewer
  // stores a message. Hence *failure tests for a failure and **failure is its text.
  const auto failure = std::make_shared<std::optional<std::string>>();
  if (arguments.view) ui.show_graph = picture_viewer(arguments, failure);
  kernel::install_database(std::move(*loaded.db), std::move(ui));
  // The database has been handed over by now and this call gets only an address, so it has to
  // follow install_database.
  kernel::binary::prefetch_function_at(*chosen.address);

  switch (kernel::run_plugin(PLUGIN)) {
    case kernel::plugin_outcome::graph_shown:
      // The plug-in has succeeded here, but a picture that could not be drawn still turns the
      // status into that of a usage error.
      if (*failure) return kernel::report_usage_error(**failure);
      return kernel::EXIT_GRAPH_SHOWN;
    case kernel::plugin_outcome::no_graph:
      return kernel::EXIT_NO_GRAPH;
    case kernel::plugin_outcome::form_error:
      return kernel::report_usage_error(*kernel::host().form_error);
    case kernel::plugin_outcome::write_error:
      // Called for its message alone. Its return value is dropped, because a failed write ends
      // with the status for no graph; the failed answer below is handled the same way.
      kernel::report_usage_error(*kernel::host().write_error);
      return kernel::EXIT_NO_GRAPH;
    case kernel::plugin_outcome::failed_answer:
      kernel::report_usage_error(kernel::failed_answer_line(*kernel::host().failed_answer));
      return kernel::EXIT_NO_GRAPH;
    // Leaves the switch for the message after it, which needs both version numbers.
    case kernel::plugin_outcome::bad_interface:
      break;
  }
  return kernel::report_usage_error("the plug-in's interface version is " +
                            std::to_string(PLUGIN.interface_version) + ", not " +
                            std::to_string(PLUGIN_INTERFACE_VERSION));
}

}  // namespace

static void add_graph_options(CLI::App* command, int& status, std::span<char* const> /*command_line*/) {
  command->footer(form_fields_help);

  // Shared with the callbacks registered below, which run during parsing, after this function has
  // returned.
  auto arguments = std::make_shared<graph_arguments>();
  arguments->database.add_to(*command);
  arguments->selection.add_options(*command);
  command->add_option("--output", arguments->output, "Write the GDL file here instead of a new temporary file")
      ->type_name("FILE");
  command
      ->add_option_function<std::vector<std::string>>(
          "--set",
          [arguments](const std::vector<std::string>& texts) {
            // Dereferencing is sound because the check below runs before this function and has
            // refused any text that parse_setting cannot split.
            for (const std::string& text : texts) arguments->settings.push_back(*parse_setting(text));
          },
          "Answer one field of the options form (repeatable)")
      ->type_name("FIELD=VALUE")
      ->allow_extra_args(false)  // one setting per --set: DATABASE may follow
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            // An empty string tells the parser that the text is valid; anything else becomes the
            // error message.
            return parse_setting(text) ? "" : "expected FIELD=VALUE, got \"" + text + "\"";
          },
          "", "setting"));
  CLI::Option* cancel = command->add_flag("--cancel", arguments->cancel, "Cancel the options form");
  CLI::Option* interactive = command->add_flag(
      "--interactive", arguments->interactive, "Ask for every field of the options form on the terminal");
  cancel->excludes(interactive);
  CLI::Option* view = command->add_option("--view", arguments->view,
                      "Also draw the graph here when it is shown: .svg, .png, .html, .dot or .json")
      ->type_name("FILE");
  add_max_blocks_option(*command, arguments->max_blocks);
  add_layout_seconds_option(*command, arguments->layout_limit);
  CLI::Option* all = arguments->all.add_options(*command);
  // --set is left out of these exclusions on purpose of use: its answers apply to each function's
  // form. The excluded options concern a single graph or a single form.
  all->excludes(view)->excludes(interactive)->excludes(cancel);
  // get_option throws for a name that is not registered yet, so these lines must stay after the
  // calls that add --output, --address and --function.
  all->excludes(command->get_option("--output"));
  all->excludes(command->get_option("--address"))->excludes(command->get_option("--function"));

  // Runs inside the parse. The status is a reference to the caller's variable, which must
  // therefore outlive the parse.
  command->callback([arguments, &status] { status = run_graph(*arguments); });
}

const command_entry GRAPH_COMMAND{
    "graph", "Run the graph plug-in on the function at an address and print the GDL file's path",
    add_graph_options};

}  // namespace cli
