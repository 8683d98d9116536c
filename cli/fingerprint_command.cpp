// qtrell fingerprint: the two fingerprints the plug-in's analysis computes,
// for one function or every function.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "analysis/function_graph.h"
#include "cli/address_selection.h"
#include "cli/commands.h"
#include "cli/database_source.h"
#include "cli/listed_name.h"
#include "cli/usage_error.h"
#include "kernel/host_state.h"

namespace cli {
namespace {

struct fingerprint_arguments {
  database_argument database;
  address_selection selection;
};

struct selected_functions {
  std::vector<std::int32_t> numbers;
  std::string error;
};

// Every function in address order without a selector, else the one the
// selector names.
selected_functions select_functions(const address_selection& selection, const kernel::database& db) {
  selected_functions selected;
  if (!selection.given()) {
    for (std::size_t number = 0; number < db.functions.size(); ++number) {
      selected.numbers.push_back(static_cast<std::int32_t>(number));
    }
    return selected;
  }
  const address_choice chosen = choose_address(selection, db);
  if (!chosen.address) {
    selected.error = chosen.error;
    return selected;
  }
  const std::int32_t number = db.function_number(*chosen.address);
  if (number == NO_FUNCTION) {
    char line[64];
    std::snprintf(line, sizeof line, "no function contains 0x%08x", *chosen.address);
    selected.error = line;
  } else {
    selected.numbers.push_back(number);
  }
  return selected;
}

// The function's fingerprint line, or false when its analysis ran out of
// memory.
bool print_fingerprint(std::int32_t number) {
  const auto graph = std::make_unique<function_graph>(number);
  graph->analyze();
  const bool complete = !graph->out_of_memory;
  if (complete) {
    std::printf("%08x %08x %s %s\n", graph->start, graph->code_crc, graph->text_digest,
                listed_name(graph->func_name).c_str());
  }
  graph->release();
  return complete;
}

// Functions are decoded a batch ahead of their analysis, on every
// processor, and let go once analysed: decoding is most of the work of
// printing every function, and holding every function's items at once
// would grow with the binary.
constexpr std::size_t PREFETCH_BATCH = 2048;

struct address_range {
  addr_t start = 0;
  addr_t end = 0;
};

address_range batch_range(const std::vector<std::int32_t>& numbers, std::size_t first) {
  const kernel::database& db = kernel::host().db;
  const std::size_t last = std::min(numbers.size(), first + PREFETCH_BATCH) - 1;
  return {.start = db.functions[static_cast<std::size_t>(numbers[first])].start,
          .end = db.functions[static_cast<std::size_t>(numbers[last])].end};
}

int run_fingerprint(const fingerprint_arguments& arguments) {
  load_result loaded = load_database(arguments.database.path, arguments.database.options);
  if (!loaded.db) return report_usage_error(loaded.error);
  const selected_functions selected = select_functions(arguments.selection, *loaded.db);
  if (!selected.error.empty()) {
    return report_usage_error(arguments.database.path + ": " + selected.error);
  }

  kernel::install_database(std::move(*loaded.db));
  address_range batch;
  for (std::size_t i = 0; i < selected.numbers.size(); ++i) {
    const std::int32_t number = selected.numbers[i];
    if (i % PREFETCH_BATCH == 0) {
      kernel::host().db.release_regions(batch.start, batch.end);
      batch = batch_range(selected.numbers, i);
      kernel::host().db.decode_ahead(batch.start, batch.end);
    }
    if (!print_fingerprint(number)) {
      char line[96];
      std::snprintf(line, sizeof line, "not enough memory to analyse the function at %08x",
                    kernel::host().db.functions[static_cast<std::size_t>(number)].start);
      return report_usage_error(line);
    }
  }
  return std::fflush(stdout) == 0 ? 0 : report_usage_error("cannot write to standard output");
}

}  // namespace

void add_fingerprint_command(CLI::App& app, int& status) {
  CLI::App* command = app.add_subcommand(
      "fingerprint",
      "Print start, code CRC-32, text digest and name of each function (every function when no "
      "address or name is given)");
  command->footer(
      "Each line: the start and the code CRC-32 (8 hexadecimal digits each), the text digest\n"
      "(32 hexadecimal digits) and the name, separated by blanks.\n" +
      std::string(LISTED_NAME_HELP));

  auto arguments = std::make_shared<fingerprint_arguments>();
  arguments->database.add_to(*command);
  arguments->selection.add_options(*command);
  command->callback([arguments, &status] { status = run_fingerprint(*arguments); });
}

}  // namespace cli
