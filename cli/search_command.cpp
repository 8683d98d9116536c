// qtrell search: where else each function of a file is, in one or more
// indexes made by `qtrell index add`.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/database_output.h"
#include "cli/database_source.h"
#include "cli/decoded_machine.h"
#include "cli/function_selection.h"
#include "common/hex_text.h"
#include "common/json_line.h"
#include "common/printable_name.h"
#include "common/usage_error.h"
#include "index/analysed_records.h"
#include "index/name_recovery.h"
#include "index/neighbour_ranking.h"
#include "index/search_matches.h"
#include "kernel/host_state.h"

namespace cli {
namespace {

// Looks up functions of one file in one or more indexes and either prints their matches or writes
// the file again with recovered names. run_search opens the indexes, loads the file, selects
// functions and installs the database in the host, where the analysis that makes the query records
// finds it. Both results then go through every_match, which searches each query and ranks all the
// lists together. List i belongs to query i throughout, and the callers rely on that order.
struct search_arguments {
  std::vector<std::string> paths;  // the indexes, then the file
  kernel::address_selection selection;
  indexing::search_limits limits;
  bool json = false;
  std::string names_to;  // --names-to: the file written with recovered names
};

// Matches kept for ranking by the neighbours: ties among small functions
// of one text run to a dozen or so.
constexpr std::size_t RANKED_MATCHES = 20;

// The matches of every query, ranked by their neighbours too, at most
// limits.top each.
std::vector<std::vector<indexing::search_match>> every_match(
    const std::vector<indexing::indexed_function>& queries, const std::vector<const indexing::index_file*>& indexes,
    const indexing::search_limits& limits) {
  std::vector<std::vector<indexing::search_match>> matches;
  matches.reserve(queries.size());
  // More matches are fetched than asked for, so that ranking can lift one from below the cut. With
  // a top of 5, 20 are fetched, ranked and cut to 5; with a top of 50, 50 are fetched.
  const indexing::search_limits ranked{.top = std::max(limits.top, RANKED_MATCHES),
                                       .min_similarity = limits.min_similarity};
  for (const indexing::indexed_function& query : queries) matches.push_back(indexing::matches_of(query, indexes, ranked));
  // Ranking compares a function's matches with those of its neighbours, so it has to wait until
  // every query has its list.
  indexing::rank_by_neighbours(queries, matches, indexes);
  for (auto& found : matches) {
    // The test keeps resize from padding a shorter list with empty matches.
    if (found.size() > limits.top) found.resize(limits.top);
  }
  return matches;
}

// The names each function of a made-up name takes from the names its
// matches agree on, but for names the file holds already.
kernel::name_changes recovered_names(const kernel::database& db,
                                     const std::vector<indexing::indexed_function>& functions,
                                     const std::vector<const indexing::index_file*>& indexes) {
  // Starts with every name in the database, not only those of the selected functions, so that a
  // new name cannot collide with a function outside the selection.
  std::set<std::string> taken;
  for (const kernel::function& f : db.functions) taken.insert(f.name);
  kernel::name_changes changes;
  // The limits given on the command line play no part here: names are judged on up to 20 matches
  // of any similarity.
  const auto matches = every_match(functions, indexes, {.top = RANKED_MATCHES, .min_similarity = 0});
  for (std::size_t i = 0; i < functions.size(); ++i) {
    // A function with a name of its own keeps it, but it was still searched above, because its
    // matches help to rank those of its neighbours.
    if (functions[i].own_name) continue;
    const auto name = indexing::recovered_name(matches[i]);
    // The insert both tests and claims the name. If two functions recover the same one, the first
    // in order takes it and the second keeps its made-up name.
    if (name && taken.insert(*name).second) changes.emplace(functions[i].name, *name);
  }
  return changes;
}

void print_plain(const indexing::indexed_function& query, const std::vector<indexing::search_match>& matches) {
  std::printf("%08x %s\n", query.start, kernel::printable_name(query.name).c_str());
  if (matches.empty()) std::printf("  no match\n");
  for (const indexing::search_match& m : matches) {
    std::printf("  %-7s %.3f %s %08x %s\n", indexing::kind_word(m.kind), m.similarity,
                kernel::printable_name(m.function.file).c_str(), m.function.start,
                kernel::printable_name(m.function.name).c_str());
  }
}

void print_json(const indexing::indexed_function& query, const std::vector<indexing::search_match>& matches) {
  // Made an array from the start, so that a function without matches still gets a list, an empty
  // one.
  kernel::json_object found = kernel::json_object::array();
  for (const indexing::search_match& m : matches) {
    found.push_back({{"kind", indexing::kind_word(m.kind)},
                     {"similarity", m.similarity},
                     {"file", m.function.file},
                     {"start", kernel::hex8(m.function.start)},
                     {"name", m.function.name}});
  }
  kernel::print_json_line({{"start", kernel::hex8(query.start)}, {"name", query.name}, {"matches", found}});
}

int run_search(const search_arguments& arguments) {
  // The last path is the file to search for. The option demands at least two paths, so back()
  // exists and at least one index comes before it.
  const std::string& path = arguments.paths.back();
  try {
    std::vector<std::unique_ptr<indexing::index_file>> indexes;
    std::vector<const indexing::index_file*> searched;
    // Takes every path but the last: of three paths, the first two are opened as indexes. They are
    // opened before the file is loaded, so an unreadable index is reported without waiting for the
    // load.
    for (std::size_t i = 0; i + 1 < arguments.paths.size(); ++i) {
      indexes.push_back(std::make_unique<indexing::index_file>(arguments.paths[i], indexing::open_mode::read));
      // The plain pointers stay valid while the vector grows, since the index objects are held on
      // the heap by indexes, which lives to the end of the try block.
      searched.push_back(indexes.back().get());
    }
    load_result loaded = load_database(path, {});
    if (!loaded.db) return kernel::report_usage_error(loaded.error);
    // A status other than zero means the file was refused, and it is returned as it is.
    if (const int refused = refuse_other_processor(path, *loaded.db)) return refused;
    const selected_functions selected = select_functions(arguments.selection, *loaded.db);
    if (!selected.error.empty()) return kernel::report_usage_error(path + ": " + selected.error);

    // The selection had to be made before this, as the database is moved into the host here and
    // loaded.db must not be read afterwards. The analysis below works on the installed one.
    kernel::install_database(std::move(*loaded.db));
    const indexing::records_result records = indexing::analyse_installed_database(selected.numbers, {});
    if (!records.functions) return kernel::report_usage_error(path + ": " + records.error);
    // With --names-to the matches are not listed, so --json, --top and --min-similarity have no
    // effect. This branch needs the database still installed, both for the names already taken and
    // for writing the file.
    if (!arguments.names_to.empty()) {
      kernel::database& db = kernel::host().db;
      const kernel::name_changes names = recovered_names(db, *records.functions, searched);
      if (const int status = write_database_to_file(arguments.names_to, db, names)) return status;
      std::printf("%zu functions named from the index\n", names.size());
      return std::fflush(stdout) == 0 ? 0 : kernel::report_usage_error("cannot write to standard output");
    }
    // From here only the records are used, so an empty database takes the place of the large one
    // before the search.
    kernel::install_database({});
    // All matches are found before the first is printed, so an index error during the search
    // leaves no partial listing.
    const auto matches = every_match(*records.functions, searched, arguments.limits);
    for (std::size_t i = 0; i < matches.size(); ++i) {
      if (arguments.json) {
        print_json((*records.functions)[i], matches[i]);
      } else {
        print_plain((*records.functions)[i], matches[i]);
      }
    }
  } catch (const indexing::index_error& e) {
    return kernel::report_usage_error(e.what());
  }
  // Output is buffered, so a full disk or a closed output may show only at this flush; without the
  // check the command would report success.
  return std::fflush(stdout) == 0 ? 0 : kernel::report_usage_error("cannot write to standard output");
}

}  // namespace

static void add_search_options(CLI::App* command, int& status, std::span<char* const> /*command_line*/) {
  command->footer(
      "Per function of FILE: its start and name, then its matches, best first: \"exact\" (the same text\n"
      "digest and code CRC), \"text\" (the same text digest), \"targets\" (the same text but for call\n"
      "and jump targets), \"neighbours\" (between the matches of the functions around it, or the callee\n"
      "its caller's match has left), \"similar\" (blocks alike, the similarity estimated from the\n"
      "sketches), each with the similarity, file, start and name. Without --function or --address,\n"
      "matches of one kind are ranked by how many of the function's neighbours agree with them.\n"
      "Exit status: 0 done, 1 no function at all, 2 bad arguments or an index that cannot be read.");
  // Shared with the callback, because the options write into it after this function has returned.
  auto arguments = std::make_shared<search_arguments>();
  command->add_option("INDEX FILE", arguments->paths, "One or more indexes, then the binary or database file")
      ->required()
      ->expected(2, -1)
      ->type_name("PATH");
  arguments->selection.add_options(*command);
  command->add_option("--top", arguments->limits.top, "At most this many matches per function")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  command->add_option("--min-similarity", arguments->limits.min_similarity,
                      "The least estimated similarity of a similar match (0 to 1)")
      ->capture_default_str()
      ->check(CLI::Range(0.0, 1.0));
  command->add_flag("--json", arguments->json, "One JSON object per function (start, name, matches) instead");
  command->add_option("--names-to", arguments->names_to,
                      "Write FILE as a database file in which made-up names take the names of sure matches")
      ->type_name("FILE");
  command->callback([arguments, &status] { status = run_search(*arguments); });
}

const command_entry SEARCH_COMMAND{"search", "Find each function of a file in indexes of other binaries",
                                   add_search_options};

}  // namespace cli
