// qtrell fingerprint: the two fingerprints the plug-in's analysis computes,
// for one function or every function.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "analysis/function_graph.h"
#include "kernel/address_selection.h"
#include "cli/commands.h"
#include "cli/database_source.h"
#include "cli/decoded_machine.h"
#include "cli/function_selection.h"
#include "cli/shown_name.h"
#include "common/usage_error.h"
#include "kernel/host_state.h"
#include "common/hex_text.h"
#include "common/json_line.h"
#include "matching/analysed_functions.h"
#include "matching/exact_text.h"
#include "common/printable_name.h"
#include "common/progress_bar.h"

namespace cli {
namespace {

struct fingerprint_arguments {
  database_argument database;
  kernel::address_selection selection;
  name_style names;
  bool json = false;
};

// One line per function: the plain line, or a JSON object for scripts.
void print_fingerprint(const function_graph& graph, std::uint64_t exact_text, const name_style& names, bool json) {
  // Both forms start from the name in the chosen style. Only the plain line passes it through
  // printable_name, as the JSON writer receives the name itself.
  const std::string name = names.shown(graph.func_name);
  if (!json) {
    std::printf("%08x %08x %s %s\n", graph.start, graph.code_crc, graph.text_digest,
                kernel::printable_name(name).c_str());
    return;
  }
  // Sixteen digits and the closing null. The value goes out as text because many JSON readers hold
  // numbers as doubles, which cannot keep all 64 bits.
  char exact[17];
  (void)std::snprintf(exact, sizeof exact, "%016llx",
                      static_cast<unsigned long long>(exact_text));
  kernel::print_json_line({{"start", kernel::hex8(graph.start)},
                           {"code_crc", kernel::hex8(graph.code_crc)},
                           {"text_digest", graph.text_digest},
                           {"exact_text", exact},
                           {"name", name}});
}

// Loads, selects, installs, then prints each function as its result arrives, so lines already
// printed stay printed when a later function fails.
int run_fingerprint(const fingerprint_arguments& arguments) {
  load_result loaded = load_database(arguments.database.path, arguments.database.options);
  if (!loaded.db) return kernel::report_usage_error(loaded.error);
  if (const int refused = refuse_other_processor(arguments.database.path, *loaded.db)) return refused;
  // The selection reads the database and so has to be made before install_database moves it into
  // the host.
  const selected_functions selected = select_functions(arguments.selection, *loaded.db);
  if (!selected.error.empty()) {
    return kernel::report_usage_error(arguments.database.path + ": " + selected.error);
  }

  kernel::install_database(std::move(*loaded.db));
  // Lines printed on the same terminal would break into the bar.
  kernel::progress_bar progress(selected.numbers.size(), stderr,
                                kernel::progress_bar::stderr_is_terminal() && !kernel::progress_bar::stdout_is_terminal());
  // Counts the results delivered so far, and so is also the position in selected.numbers of the
  // one being delivered.
  std::size_t done = 0;
  // The exact texts (--json only), read on the threads that analyse.
  std::vector<std::uint64_t> exact(arguments.json ? selected.numbers.size() : 0);
  // Two callbacks share the work: after_analysis runs on the analysing threads and stores a hash
  // at its function's position, and this one prints. Each position has its own element in a vector
  // sized beforehand, so the threads never write to the same one.
  const auto failed = kernel::matching::analyse_functions(
      selected.numbers,
      [&](const function_graph& graph, const kernel::digested_texts&) {
        // Has to be read before done is advanced on the next line. It pairs the right hash with
        // the graph because results arrive in the order of the numbers.
        const std::uint64_t exact_text = arguments.json ? exact[done] : 0;
        progress.update(done++);
        print_fingerprint(graph, exact_text, arguments.names, arguments.json);
      },
      {.keep_digested = false,
       .lists_visited = false,
       .threads = 0,
       .after_analysis = arguments.json ? [&exact](const function_graph& graph, std::size_t position) {
         exact[position] = kernel::matching::exact_text_hash(graph);
       } : std::function<void(const function_graph&, std::size_t)>()});
  // Set to the start of the function for which memory ran out. The bar is cleared first so that
  // the error gets a line to itself.
  if (failed) {
    progress.clear();
    char line[96];
    (void)std::snprintf(line, sizeof line, "not enough memory to analyse the function at %08x", *failed);
    return kernel::report_usage_error(line);
  }
  progress.clear();
  // Some fingerprint printed was made from a fallback answer.
  if (const auto& failed_answer = kernel::host().failed_answer) {
    // The command fails although its lines are out, so that a script does not take them for sound
    // results.
    return kernel::report_usage_error(kernel::failed_answer_line(*failed_answer));
  }
  return std::fflush(stdout) == 0 ? 0 : kernel::report_usage_error("cannot write to standard output");
}

}  // namespace

static void add_fingerprint_options(CLI::App* command, int& status, std::span<char* const> /*command_line*/) {
  command->footer(
      "Each line: the start and the code CRC-32 (8 hexadecimal digits each), the text digest\n"
      "(32 hexadecimal digits) and the name, separated by blanks.\n" +
      std::string(kernel::PRINTABLE_NAME_HELP) +
      "\nExit status: 0 when every line was printed, 1 when the binary's processor is not\n"
      "x86, 2 for a usage error, a database that cannot be loaded, an address or name\n"
      "that selects no function, or standard output that cannot be written.");

  // Shared with the callback, which runs when the command line is parsed, after this function has
  // returned; the options write into the same object. The status is held by reference and must
  // outlive the parsing.
  auto arguments = std::make_shared<fingerprint_arguments>();
  arguments->database.add_to(*command);
  arguments->selection.add_options(*command);
  arguments->names.add_option(*command);
  command->add_flag("--json", arguments->json,
                    "One JSON object per line (start, code_crc, text_digest, exact_text, name) instead");
  command->callback([arguments, &status] { status = run_fingerprint(*arguments); });
}

const command_entry FINGERPRINT_COMMAND{
    "fingerprint",
    "Print start, code CRC-32, text digest and name of each function (every function when no "
    "address or name is given)",
    add_fingerprint_options};

}  // namespace cli
