// qtrell index: an index of the functions of many binaries, for `search`:
// add files to it, merge other indexes into it, tell what it holds.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/database_source.h"
#include "cli/decoded_machine.h"
#include "cli/index_paths.h"
#include "common/printable_name.h"
#include "common/progress_bar.h"
#include "common/usage_error.h"
#include "index/analysed_records.h"
#include "index/file_identity.h"
#include "index/index_file.h"
#include "kernel/host_state.h"

namespace cli {
namespace {

struct add_arguments {
  std::string index_path;
  std::vector<std::string> paths;
};

// add_file raises functions itself, as only it knows how many a file gave; run_add raises the
// others from the outcome.
struct add_counts {
  std::size_t indexed = 0;
  std::size_t functions = 0;
  std::size_t present = 0;  // already in the index
  std::size_t skipped = 0;  // neither an x86 binary nor a database file
};

enum class file_outcome { indexed, present, skipped };

// Loads, analyses and adds one file, in one transaction of the index.
file_outcome add_file(indexing::index_file& index, const std::string& path, add_counts& counts) {
  std::string error;
  // Identifying comes before loading because the hash alone decides whether the file needs any
  // more work.
  std::optional<indexing::indexed_file> file = indexing::identify_file(path, error);
  if (!file) {
    kernel::report_line(error + "; skipped");
    return file_outcome::skipped;
  }
  // The test is by content, not by path: a copy of an indexed file under another name counts as
  // present and is neither loaded nor added.
  if (index.holds(file->sha256)) return file_outcome::present;
  load_result loaded = load_database(path, {});
  // Skipped without a line of its own, unlike the failures above and below, since a folder may
  // hold many files of other kinds; they show up only in the final count.
  if (!loaded.db || loaded.db->processor != X86_PROCESSOR || file->machine == "other") {
    return file_outcome::skipped;
  }
  std::error_code absolute_error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, absolute_error);
  // If no absolute path can be made, the path set by identify_file stays. Normalising works on the
  // text alone: "/a/./b/../c" becomes "/a/c", and symbolic links are not resolved.
  if (!absolute_error) file->path = absolute.lexically_normal().string();

  // The analysis takes no database argument; it works on the one installed in the host.
  kernel::install_database(std::move(*loaded.db));
  indexing::records_result records = indexing::analyse_installed_database({});
  // Puts an empty database in place of this file's before the result is examined, so that the
  // failure path does it too. The records are read afterwards and so must not point into the old
  // database.
  kernel::install_database({});
  if (!records.functions) {
    kernel::report_line(path + ": " + records.error + "; skipped");
    return file_outcome::skipped;
  }
  index.add(*file, *records.functions);
  // Counted after add has returned, so a file whose adding throws is not included.
  counts.functions += records.functions->size();
  return file_outcome::indexed;
}

int run_add(const add_arguments& arguments) {
  const listed_files listed = files_under(arguments.paths);
  // Only the first problem is reported, and the index has not been opened yet: one bad path means
  // that nothing is added.
  if (!listed.problems.empty()) return kernel::report_usage_error(listed.problems.front());
  try {
    // An index_error from here on ends the whole run, whereas a file that cannot be analysed is
    // merely skipped.
    indexing::index_file index(arguments.index_path, indexing::open_mode::write);
    add_counts counts;
    kernel::progress_bar progress(listed.files.size());
    for (std::size_t i = 0; i < listed.files.size(); ++i) {
      // Given the number of files already done, so the bar starts at 0 while the first one is
      // being worked on.
      progress.update(i);
      switch (add_file(index, listed.files[i], counts)) {
        case file_outcome::indexed: ++counts.indexed; break;
        case file_outcome::present: ++counts.present; break;
        case file_outcome::skipped: ++counts.skipped; break;
      }
    }
    progress.clear();
    std::printf("%zu files indexed (%zu functions), %zu already indexed, %zu skipped (not x86 binaries or database files)\n",
                counts.indexed, counts.functions, counts.present, counts.skipped);
    // printf may only have filled the buffer, so a full disk or a closed pipe can first show up in
    // this flush.
    return std::fflush(stdout) == 0 ? 0 : kernel::report_usage_error("cannot write to standard output");
  } catch (const indexing::index_error& e) {
    return kernel::report_usage_error(e.what());
  }
}

int run_info(const std::string& index_path) {
  try {
    const indexing::index_file index(index_path, indexing::open_mode::read);
    const indexing::index_summary s = index.summary();
    // The average is rounded down, so 1000 bytes for 3 functions print as 333; an index without
    // functions prints 0 instead of dividing by zero.
    std::printf("files: %llu\nfunctions: %llu\nnamed functions: %llu\nsize: %llu bytes\nbytes per function: %llu\n",
                static_cast<unsigned long long>(s.files), static_cast<unsigned long long>(s.functions),
                static_cast<unsigned long long>(s.named_functions), static_cast<unsigned long long>(s.bytes),
                static_cast<unsigned long long>(s.functions == 0 ? 0 : s.bytes / s.functions));
    return std::fflush(stdout) == 0 ? 0 : kernel::report_usage_error("cannot write to standard output");
  } catch (const indexing::index_error& e) {
    return kernel::report_usage_error(e.what());
  }
}

int run_merge(const std::string& index_path, const std::vector<std::string>& shards) {
  try {
    indexing::index_file index(index_path, indexing::open_mode::write);
    std::uint64_t added = 0;
    // Shards are merged in the order given. One that throws stops the loop, so later shards are
    // not tried and no total is printed.
    for (const std::string& shard : shards) added += index.merge(shard);
    std::printf("%llu files added\n", static_cast<unsigned long long>(added));
    return std::fflush(stdout) == 0 ? 0 : kernel::report_usage_error("cannot write to standard output");
  } catch (const indexing::index_error& e) {
    return kernel::report_usage_error(e.what());
  }
}

// The parser keeps a reference to path, so the caller's string must live until parsing is over;
// the callers pass strings held by a shared_ptr.
void add_index_argument(CLI::App& command, std::string& path) {
  command.add_option("INDEX", path, "The index file (SQLite)")->required()->type_name("FILE");
}

}  // namespace

static void add_index_options(CLI::App* command, int& status, std::span<char* const> /*command_line*/) {
  command->require_subcommand(1);
  command->footer("Exit status: 0 done, 2 bad arguments or an index that cannot be read or written.");

  // Each subcommand has its own shared state, kept alive by its callback.
  auto added = std::make_shared<add_arguments>();
  CLI::App* add = command->add_subcommand(
      "add", "Index every x86 ELF, PE, COFF and database file under the paths (folders recursively)");
  add_index_argument(*add, added->index_path);
  add->add_option("PATH", added->paths, "Files and folders to index")->required()->type_name("PATH");
  add->callback([added, &status] { status = run_add(*added); });

  auto info_path = std::make_shared<std::string>();
  CLI::App* info = command->add_subcommand("info", "Print what the index holds and its size");
  add_index_argument(*info, *info_path);
  info->callback([info_path, &status] { status = run_info(*info_path); });

  // The first member is the index to add to, the second the list of shards.
  auto merged = std::make_shared<std::pair<std::string, std::vector<std::string>>>();
  CLI::App* merge = command->add_subcommand("merge", "Add the files of other indexes that this one lacks");
  // Positional arguments are filled in the order they are added, so INDEX has to come before
  // SHARD: "merge a b c" adds b and c to a.
  add_index_argument(*merge, merged->first);
  merge->add_option("SHARD", merged->second, "Indexes to add")->required()->type_name("FILE");
  merge->callback([merged, &status] { status = run_merge(merged->first, merged->second); });
}

const command_entry INDEX_COMMAND{"index", "Build an index of the functions of many binaries, for search",
                                  add_index_options};

}  // namespace cli
