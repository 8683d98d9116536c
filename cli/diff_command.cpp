// qtrell diff: which functions of two builds are the same, which changed,
// which are only in one of them.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "kernel/address_selection.h"
#include "cli/commands.h"
#include "cli/database_output.h"
#include "cli/database_source.h"
#include "cli/diff_view.h"
#include "common/usage_error.h"
#include "kernel/host_state.h"
#include "matching/carried_names.h"
#include "matching/diff_report.h"
#include "matching/match_functions.h"
#include "matching/report_view.h"
#include "common/printable_name.h"

namespace cli {
namespace {

struct diff_arguments {
  std::string old_path;
  std::string new_path;
  bool ignore_names = false;
  bool json = false;
  double threshold = kernel::matching::DEFAULT_SIMILARITY_THRESHOLD;
  double neighbour_floor = kernel::matching::DEFAULT_NEIGHBOUR_FLOOR;
  load_options load;  // --base, for both builds
  std::string function_name;  // --function, with --view
  std::string view_dir;       // --view
  std::string names_to;       // --names-to: NEW written with OLD's names
  kernel::matching::report_view shown;  // --sort, --only
};

// "fingerprinting OLD: 1200 of 5000 functions", rewritten in place while
// standard error is a terminal; nothing otherwise.
kernel::matching::progress_report progress_on_terminal(const std::string& path) {
  if (isatty(STDERR_FILENO) == 0) return {};
  return [path = kernel::printable_name(path)](std::size_t done, std::size_t total) {
    if (done % 256 != 0 && done != total) return;
    (void)std::fprintf(stderr, "\rqtrell: fingerprinting %s: %zu of %zu functions", path.c_str(), done, total);
    if (done == total) (void)std::fputc('\n', stderr);
  };
}

// The fingerprints of one database, installed as the host's for the pass.
std::optional<kernel::matching::fingerprint_table> fingerprint(kernel::database db, const std::string& path) {
  kernel::install_database(std::move(db));
  kernel::matching::table_result result = kernel::matching::fingerprint_database(progress_on_terminal(path));
  if (!result.table) kernel::report_usage_error(path + ": " + result.error);
  return std::move(result.table);
}

// NEW as a database file in which functions of made-up names bear their
// OLD partners' names, where the pairs are sure (matching/carried_names.h).
int write_with_carried_names(const std::string& path, kernel::database& new_db,
                             const kernel::matching::match_state& state) {
  const kernel::name_changes names = kernel::matching::carried_names(state);
  if (const int status = write_database_to_file(path, new_db, names)) return status;
  std::printf("%zu functions named from OLD\n", names.size());
  return std::fflush(stdout) == 0 ? 0 : kernel::report_usage_error("cannot write to standard output");
}

int run_diff(const diff_arguments& arguments) {
  // Both files load before either is analysed, so that a bad one costs no pass.
  load_result old_loaded = load_database(arguments.old_path, arguments.load);
  if (!old_loaded.db) return kernel::report_usage_error(old_loaded.error);
  load_result new_loaded = load_database(arguments.new_path, arguments.load);
  if (!new_loaded.db) return kernel::report_usage_error(new_loaded.error);

  const auto old_table = fingerprint(std::move(*old_loaded.db), arguments.old_path);
  if (!old_table) return kernel::EXIT_USAGE;
  const auto new_table = fingerprint(std::move(*new_loaded.db), arguments.new_path);
  if (!new_table) return kernel::EXIT_USAGE;
  // NEW's database is kept for --names-to: it is written as analysed.
  kernel::database new_db = std::move(kernel::host().db);
  kernel::install_database({});

  const kernel::matching::match_options options{.ignore_names = arguments.ignore_names,
                                                .similarity_threshold = arguments.threshold,
                                                .neighbour_floor = arguments.neighbour_floor};
  const kernel::matching::match_state state = kernel::matching::match_functions(*old_table, *new_table, options);
  if (!arguments.view_dir.empty()) {
    return view_matched_pair({.old_path = arguments.old_path,
                              .new_path = arguments.new_path,
                              .load = arguments.load,
                              .function_name = arguments.function_name,
                              .output_dir = arguments.view_dir},
                             state);
  }
  if (!arguments.names_to.empty()) return write_with_carried_names(arguments.names_to, new_db, state);
  const auto entries = kernel::matching::diff_entries(state);
  if (arguments.json) {
    kernel::matching::print_json_report(state, entries, kernel::matching::shown_entries(state, entries, arguments.shown));
  } else {
    kernel::matching::print_plain_report(state, entries, kernel::matching::shown_entries(state, entries, arguments.shown));
  }
  return std::fflush(stdout) == 0 ? 0 : kernel::report_usage_error("cannot write to standard output");
}

}  // namespace

static void add_diff_options(CLI::App* command, int& status, std::span<char* const> /*command_line*/) {
  command->footer(
      "First a summary, then one line per function: KIND OLD_START NEW_START ROUND SIMILARITY\n"
      "FINGERPRINTS CHANGE OLD_NAME NEW_NAME, with \"-\" where a line has nothing.\n"
      "KIND is identical (the same instructions, every number kept), changed, only-old,\n"
      "only-new or stub (two import stubs of one import); CHANGE is numbers (the same\n"
      "text digest, other numbers), instructions (as many blocks) or control-flow.\n\n"
      "With --function NAME --view DIR: the pair's two graphs side by side in\n"
      "DIR/NAME.html, a block grey when its instructions are on the other side,\n"
      "orange when only OLD has them, green when only NEW has them.\n\n"
      "Exit status: 0 when the report (or the pair's page) was written, 2 for a usage\n"
      "error, a file that cannot be loaded or analysed, a --function name that is not\n"
      "in both builds, or an output that cannot be written.\n\n"
      "With --names-to FILE: NEW written to FILE, each function of a made-up name (sub_...)\n"
      "bearing its OLD partner's name where the pair is sure; the line printed counts them.");
  auto arguments = std::make_shared<diff_arguments>();
  command->add_option("OLD", arguments->old_path, "The older build (a binary or a database file)")
      ->required()
      ->type_name("FILE");
  command->add_option("NEW", arguments->new_path, "The newer build (a binary or a database file)")
      ->required()
      ->type_name("FILE");
  command
      ->add_option_function<std::string>(
          "--base", [arguments](const std::string& text) { arguments->load.base = kernel::parse_address(text); },
          "Load both binaries' images at this address instead of their own")
      ->type_name("ADDRESS")
      ->check(kernel::address_validator());
  command->add_flag("--ignore-names", arguments->ignore_names, "Match without the functions' names");
  command->add_option("--threshold", arguments->threshold,
                      "The least similarity (0 to 1) at which round 5 pairs two functions")
      ->capture_default_str()
      ->check(CLI::Range(0.0, 1.0));
  command->add_option("--neighbour-floor", arguments->neighbour_floor,
                      "The least similarity (0 to 1) at which round 4 pairs two neighbours")
      ->capture_default_str()
      ->check(CLI::Range(0.0, 1.0));
  CLI::Option* json = command->add_flag("--json", arguments->json, "JSON Lines: a summary object, then one object per function");
  command
      ->add_option_function<std::string>(
          "--sort",
          [arguments](const std::string& word) { arguments->shown.sort = *kernel::matching::sort_named(word); },
          "The report's order: address (the default), similarity (pairs least similar first, then the lone\n"
          "functions) or size (the larger side's instructions, most first)")
      ->type_name("ORDER")
      ->check(CLI::IsMember({"address", "similarity", "size"}));
  command
      ->add_option_function<std::string>(
          "--only",
          [arguments](const std::string& word) { arguments->shown.only = *kernel::matching::filter_named(word); },
          "Report only the changed pairs, the lone functions or the identical pairs (the summary counts all)")
      ->type_name("KIND")
      ->check(CLI::IsMember({"changed", "lone", "identical"}));
  CLI::Option* function = command->add_option("--function", arguments->function_name,
                                               "With --view: the pair to draw, by its name in OLD or NEW")
                              ->type_name("NAME");
  CLI::Option* view = command->add_option("--view", arguments->view_dir,
                                           "Draw the pair's two graphs side by side in DIR/NAME.html instead of the report")
                          ->type_name("DIR");
  function->needs(view);
  view->needs(function);
  command
      ->add_option("--names-to", arguments->names_to,
                   "Instead of the report, write NEW as a database file in which made-up names take the\n"
                   "names of their sure OLD partners")
      ->type_name("FILE")
      ->excludes(view)
      ->excludes(json);
  command->callback([arguments, &status] { status = run_diff(*arguments); });
}

const command_entry DIFF_COMMAND{
    "diff", "Match the functions of two builds: which are identical, which changed, which are new",
    add_diff_options};

}  // namespace cli
