// qtrell diff: which functions of two builds are the same, which changed,
// which are only in one of them.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "kernel/address_selection.h"
#include "cli/commands.h"
#include "cli/database_output.h"
#include "cli/database_source.h"
#include "cli/diff_report_links.h"
#include "cli/diff_report_rows.h"
#include "cli/diff_view.h"
#include "common/file_replacement.h"
#include "common/usage_error.h"
#include "kernel/host_state.h"
#include "matching/carried_names.h"
#include "matching/diff_report.h"
#include "matching/match_functions.h"
#include "matching/report_view.h"
#include "common/printable_name.h"

namespace cli {
namespace {

enum class report_format : std::uint8_t { text, json, markdown, html };

// Filled by the option callbacks and read by run_diff. An empty view_all, view_dir or names_to
// means that the option was not given. The two paths and `load` are needed after loading too,
// since the drawing of a pair is given them again.
struct diff_arguments {
  std::string old_path;
  std::string new_path;
  bool ignore_names = false;
  report_format format = report_format::text;  // --format, or --json
  std::string output;    // --output; empty: standard output
  std::string view_all;  // --view-all: every changed pair's page drawn there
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
  // A redirected standard error gets an empty report, so no carriage returns end up in a log.
  if (isatty(STDERR_FILENO) == 0) return {};
  return [path = kernel::printable_name(path)](std::size_t done, std::size_t total) {
    // Writes at multiples of 256 and at the end: with 600 functions, 256, 512 and 600 are shown,
    // but not 511.
    if (done % 256 != 0 && done != total) return;
    (void)std::fprintf(stderr, "\rqtrell: fingerprinting %s: %zu of %zu functions", path.c_str(), done, total);
    // The line is rewritten by its leading carriage return and has no newline until the last
    // count, so that later messages start on a line of their own.
    if (done == total) (void)std::fputc('\n', stderr);
  };
}

// The fingerprints of one database, installed as the host's for the pass.
std::optional<kernel::matching::fingerprint_table> fingerprint(kernel::database db, const std::string& path) {
  // There is one installed database, so fingerprinting NEW replaces OLD's. run_diff relies on this
  // order when it takes NEW's database back out of the host.
  kernel::install_database(std::move(db));
  kernel::matching::table_result result = kernel::matching::fingerprint_database(progress_on_terminal(path));
  // The reason is written here, where the path is known; the caller sees an empty table and only
  // has to return its status.
  if (!result.table) kernel::report_usage_error(path + ": " + result.error);
  return std::move(result.table);
}

// NEW as a database file in which functions of made-up names bear their
// OLD partners' names, where the pairs are sure (matching/carried_names.h).
int write_with_carried_names(const std::string& path, kernel::database& new_db,
                             const kernel::matching::match_state& state) {
  const kernel::name_changes names = kernel::matching::carried_names(state);
  // The count below is printed only once the file is written; a failed write has already said why,
  // so its status passes through unchanged.
  if (const int status = write_database_to_file(path, new_db, names)) return status;
  std::printf("%zu functions named from OLD\n", names.size());
  // printf may only fill a buffer, so a full disk or closed pipe can first show up at the flush.
  return std::fflush(stdout) == 0 ? 0 : kernel::report_usage_error("cannot write to standard output");
}

// The whole report in its form, linked to the pairs' pages.
std::string report_text(const diff_arguments& arguments, const kernel::matching::match_state& state,
                        const std::vector<kernel::matching::diff_entry>& entries,
                        const std::vector<kernel::matching::diff_entry>& shown, const view_plan& plan) {
  namespace matching = kernel::matching;
  // The report's folder is the output path without its last part: "out/r.html" gives "out", while
  // "r.html" and an empty output both give an empty folder.
  const link_setting setting{.old_path = arguments.old_path,
                             .new_path = arguments.new_path,
                             .report_folder = std::filesystem::path(arguments.output).parent_path().string(),
                             .view_dir = arguments.view_all};
  // Only markdown and html carry links, so the plan and the setting do not affect text and json. A
  // new form needs a case here and a word in --format's list and callback.
  switch (arguments.format) {
    case report_format::text: return matching::plain_report(state, entries, shown);
    case report_format::json: return matching::json_report(state, entries, shown);
    case report_format::markdown: return markdown_report(state, entries, shown, link_context(plan, setting));
    case report_format::html: return html_report(state, entries, shown, link_context(plan, setting));
  }
  // No enumerator gets here, since each case returns; it gives the function a value on every path.
  return {};
}

// On standard output, or into the file opened beside --output, renamed
// over it once whole: a report that cannot be written leaves nothing
// under its name.
int write_report(kernel::file_replacement* file, const std::string& output, const std::string& text) {
  if (file == nullptr) {
    // Cleared so that a value left by an earlier call is not reported as this write's error; if
    // the failure sets none, EIO stands in.
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    // The flush comes first in the condition so that it runs even after a short write, and success
    // needs both.
    if (std::fflush(stdout) == 0 && written) return 0;
    const int error = errno != 0 ? errno : EIO;
    return kernel::report_usage_error(std::string("cannot write to standard output: ") + std::strerror(error));
  }
  // A failed write is noted and commit is still called: its text, empty on success, is the one
  // place the outcome is read from.
  if (!file->write(text)) file->note_failure(errno != 0 ? errno : EIO);
  if (const std::string why = file->commit(); !why.empty()) return kernel::report_usage_error(output + ": " + why);
  return 0;
}

// Every planned page drawn into --view-all's folder, each path printed as
// --view prints it; the status of the first that fails.
int draw_every_view(const diff_arguments& arguments, const kernel::matching::match_state& state,
                    const view_plan& plan) {
  // The planned name alone picks the pair to draw; the index is not needed here.
  for (const auto& [old_index, name] : plan.names) {
    const int status = view_matched_pair({.old_path = arguments.old_path,
                                          .new_path = arguments.new_path,
                                          .load = arguments.load,
                                          .function_name = name,
                                          .output_dir = arguments.view_all},
                                         state);
    // Stops the whole run, because run_diff returns this status before it writes the report. Pages
    // drawn before the failure are not removed here.
    if (status != 0) return status;
  }
  return 0;
}

// Opens the output, loads both builds, fingerprints them one after the other through the host, and
// matches the two tables. The match then serves one of three ends: one pair's page, NEW written
// with carried names, or the report. Each failure returns at once with a status whose message has
// already been written.
int run_diff(const diff_arguments& arguments) {
  // Opened first, so that an output that cannot be written costs no pass.
  std::optional<kernel::file_replacement> report_file;
  if (!arguments.output.empty()) {
    report_file.emplace(arguments.output);
    if (!report_file->is_open()) return kernel::report_usage_error(report_file->error());
  }
  // Both files load before either is analysed, so that a bad one costs no pass.
  load_result old_loaded = load_database(arguments.old_path, arguments.load);
  // OLD is checked before NEW is loaded, so when both files are bad only OLD's error is told.
  if (!old_loaded.db) return kernel::report_usage_error(old_loaded.error);
  load_result new_loaded = load_database(arguments.new_path, arguments.load);
  if (!new_loaded.db) return kernel::report_usage_error(new_loaded.error);

  // The database is moved out of the load result, so from here on OLD is known only by its table
  // and its path.
  const auto old_table = fingerprint(std::move(*old_loaded.db), arguments.old_path);
  if (!old_table) return kernel::EXIT_USAGE;
  const auto new_table = fingerprint(std::move(*new_loaded.db), arguments.new_path);
  if (!new_table) return kernel::EXIT_USAGE;
  // NEW's database is kept for --names-to: it is written as analysed.
  kernel::database new_db = std::move(kernel::host().db);
  // Puts an empty database in the host in place of the one just moved from, so that nothing later
  // works on its remains.
  kernel::install_database({});

  const kernel::matching::match_options options{.ignore_names = arguments.ignore_names,
                                                .similarity_threshold = arguments.threshold,
                                                .neighbour_floor = arguments.neighbour_floor};
  const kernel::matching::match_state state = kernel::matching::match_functions(*old_table, *new_table, options);
  // Testing the folder is enough: --view and --function each need the other, so a function name is
  // there too.
  if (!arguments.view_dir.empty()) {
    return view_matched_pair({.old_path = arguments.old_path,
                              .new_path = arguments.new_path,
                              .load = arguments.load,
                              .function_name = arguments.function_name,
                              .output_dir = arguments.view_dir},
                             state);
  }
  if (!arguments.names_to.empty()) return write_with_carried_names(arguments.names_to, new_db, state);
  // The full list is kept beside the shown one because the summary counts every function, whatever
  // --only leaves out of the lines.
  const auto entries = kernel::matching::diff_entries(state);
  const auto shown = kernel::matching::shown_entries(state, entries, arguments.shown);
  // Planned from the shown entries, so the pages follow --only and --sort as the report does.
  const view_plan plan = plan_views(state, shown);
  // Drawn before the report is written, so that a report put in place by --output does not link to
  // pages that then failed to draw.
  if (!arguments.view_all.empty()) {
    if (const int status = draw_every_view(arguments, state, plan); status != 0) return status;
  }
  // A null file means standard output; otherwise this is the replacement opened at the start,
  // whose commit puts the report under its name.
  return write_report(report_file ? &*report_file : nullptr, arguments.output,
                      report_text(arguments, state, entries, shown, plan));
}

}  // namespace

// The command line is not needed here, but the parameter must stay to fit command_entry's function
// pointer.
static void add_diff_options(CLI::App* command, int& status, std::span<char* const> /*command_line*/) {
  command->footer(
      "First a summary, then one line per function: KIND OLD_START NEW_START ROUND SIMILARITY\n"
      "FINGERPRINTS CHANGE BLOCKS CONFIDENCE OLD_NAME NEW_NAME, with \"-\" where a line has\n"
      "nothing. KIND is identical (the same instructions, every number kept), changed,\n"
      "only-old, only-new or stub (two import stubs of one import); CHANGE is numbers (the\n"
      "same text digest, other numbers), instructions (as many blocks) or control-flow;\n"
      "BLOCKS is matched/OLD's/NEW's, the blocks paired as --view pairs them; CONFIDENCE\n"
      "(0 to 1) comes from the round and the similarity. A changed or lone function without\n"
      "a name of its own gets an indented line: its bytes, its callers, its strings.\n\n"
      "--format markdown is for pasting into a ticket; --format html is one page that\n"
      "needs nothing else, its table of changed and lone functions sorted by a click on\n"
      "a header, each changed pair linked to its side-by-side page: in the report's\n"
      "folder, where the command in the link's tooltip draws it, or drawn with the report\n"
      "into DIR by --view-all DIR (which needs --output; the pages' paths are printed).\n"
      "--output writes beside FILE and renames, so that no half-written report is left.\n\n"
      "With --function NAME --view DIR: the pair's two graphs side by side in\n"
      "DIR/NAME.html, a block grey when its instructions are on the other side,\n"
      "orange when only OLD has them, green when only NEW has them; n and p go from\n"
      "change to change, and a click on a block shows its instructions against its\n"
      "partner's, registers renamed told apart.\n\n"
      "With --names-to FILE: NEW written to FILE, each function of a made-up name (sub_...)\n"
      "bearing its OLD partner's name where the pair is sure; the line printed counts them.\n\n"
      "Exit status: 0 when the report (or the pair's page) was written, 2 for a usage\n"
      "error, a file that cannot be loaded or analysed, a --function name that is not\n"
      "in both builds, or an output that cannot be written.");
  // Parsing happens after this function has returned, so the arguments live on the heap. The
  // options bound straight to fields hold only references; the copy of the pointer in the
  // command's callback keeps those fields alive.
  auto arguments = std::make_shared<diff_arguments>();
  // Positionals are filled in the order they are added, so OLD must come before NEW.
  command->add_option("OLD", arguments->old_path, "The older build (a binary or a database file)")
      ->required()
      ->type_name("FILE");
  command->add_option("NEW", arguments->new_path, "The newer build (a binary or a database file)")
      ->required()
      ->type_name("FILE");
  // The validator runs before the callback, so parse_address is given only text that has passed
  // the check.
  command
      ->add_option_function<std::string>(
          "--base", [arguments](const std::string& text) { arguments->load.base = kernel::parse_address(text); },
          "Load both binaries' images at this address instead of their own")
      ->type_name("ADDRESS")
      ->check(kernel::address_validator());
  command->add_flag("--ignore-names", arguments->ignore_names, "Match without the functions' names");
  // The default shown in the help is read from the field at this point, so it follows the constant
  // in diff_arguments. Both 0 and 1 are accepted.
  command->add_option("--threshold", arguments->threshold,
                      "The least similarity (0 to 1) at which round 5 pairs two functions")
      ->capture_default_str()
      ->check(CLI::Range(0.0, 1.0));
  command->add_option("--neighbour-floor", arguments->neighbour_floor,
                      "The least similarity (0 to 1) at which round 4 pairs two neighbours")
      ->capture_default_str()
      ->check(CLI::Range(0.0, 1.0));
  // Writes the same field as --format; the exclusion below keeps the two from being given
  // together, where one would silently override the other.
  CLI::Option* json = command->add_flag_callback(
      "--json", [arguments] { arguments->format = report_format::json; }, "The same as --format json");
  CLI::Option* format =
      command
          ->add_option_function<std::string>(
              "--format",
              [arguments](const std::string& word) {
                // The last branch stands for "text" alone, as the membership check refuses
                // unlisted words first. A word added only to that list would quietly give the text
                // form.
                arguments->format = word == "json"       ? report_format::json
                                    : word == "markdown" ? report_format::markdown
                                    : word == "html"     ? report_format::html
                                                         : report_format::text;
              },
              "The report's form: text (the default), json (JSON Lines: a\n"
              "summary object, then one object per function), markdown or html\n"
              "(the summary and a table of the changed and lone functions)")
          ->type_name("FORM")
          ->check(CLI::IsMember({"text", "json", "markdown", "html"}))
          ->excludes(json);
  // The pointer is kept for the rules further down: --view-all needs this option and --names-to
  // excludes it.
  CLI::Option* output = command->add_option("--output", arguments->output,
                                             "Write the report to this file instead of standard output")
                            ->type_name("FILE");
  // The result of sort_named is dereferenced without a test, which holds only while each word in
  // the list below is one it knows. Change the two together.
  command
      ->add_option_function<std::string>(
          "--sort",
          [arguments](const std::string& word) { arguments->shown.sort = *kernel::matching::sort_named(word); },
          "The report's order: address (the default), similarity (pairs least similar first, then the lone\n"
          "functions) or size (the larger side's instructions, most first)")
      ->type_name("ORDER")
      ->check(CLI::IsMember({"address", "similarity", "size"}));
  // As with --sort, the membership list guards the dereference, so its words and those of
  // filter_named must agree.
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
  // Needed in both directions, so either option without the other is a usage error, found before
  // any file is opened.
  function->needs(view);
  view->needs(function);
  // The pages' paths go to standard output, so the report has to go to a file or the two would
  // mix.
  command
      ->add_option("--view-all", arguments->view_all,
                   "Also draw every changed pair's page into DIR, for the report's links")
      ->type_name("DIR")
      ->needs(output)
      ->excludes(view);
  // This ends the run without a report, so options that shape or place one are refused. --view-all
  // is ruled out as well, through its need for --output.
  command
      ->add_option("--names-to", arguments->names_to,
                   "Instead of the report, write NEW as a database file in which made-up names take the\n"
                   "names of their sure OLD partners")
      ->type_name("FILE")
      ->excludes(view)
      ->excludes(json)
      ->excludes(format)
      ->excludes(output);
  // Runs once the options are parsed and checked. `status` is held by reference, so the caller's
  // variable must outlive the parse.
  command->callback([arguments, &status] { status = run_diff(*arguments); });
}

// A const at namespace scope is local to its file by default; the extern declaration in
// cli/commands.h is what lets the command list refer to it.
const command_entry DIFF_COMMAND{
    "diff", "Match the functions of two builds: which are identical, which changed, which are new",
    add_diff_options};

}  // namespace cli
