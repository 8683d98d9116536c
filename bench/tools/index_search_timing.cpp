// How long `search` takes against an index, without the cost of loading
// and analysing the searched file: each function alone (matches_of, as
// `search --function` runs it), then every function with the ranking by
// neighbours (as `search` runs without --function). Prints one line per
// measure: "NAME count wall_ms cpu_ms", with the median, 90th percentile
// and largest single query beside the one-function figures.
//
// Usage: index_search_timing INDEX... FILE
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/database_source.h"
#include "index/analysed_records.h"
#include "index/neighbour_ranking.h"
#include "index/search_matches.h"
#include "kernel/host_state.h"

namespace {

double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double wall_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: index_search_timing INDEX... FILE\n");
    return 2;
  }
  try {
    std::vector<std::unique_ptr<indexing::index_file>> opened;
    std::vector<const indexing::index_file*> indexes;
    for (int i = 1; i + 1 < argc; ++i) {
      opened.push_back(std::make_unique<indexing::index_file>(argv[i], indexing::open_mode::read));
      indexes.push_back(opened.back().get());
    }
    cli::load_result loaded = cli::load_database(argv[argc - 1], {});
    if (!loaded.db) {
      std::fprintf(stderr, "%s\n", loaded.error.c_str());
      return 2;
    }
    kernel::install_database(std::move(*loaded.db));
    const indexing::records_result records = indexing::analyse_installed_database({});
    if (!records.functions) {
      std::fprintf(stderr, "%s\n", records.error.c_str());
      return 2;
    }
    const auto& queries = *records.functions;
    const indexing::search_limits limits{.top = 20, .min_similarity = 0.5};
    // A first pass reads the index's pages into the page cache, as a
    // search of an index in use finds them.
    for (const auto& q : queries) (void)indexing::matches_of(q, indexes, limits);
    std::vector<double> walls, cpus;
    std::vector<std::vector<indexing::search_match>> matches;
    const double all_wall = wall_ms(), all_cpu = cpu_ms();
    for (const auto& q : queries) {
      const double w = wall_ms(), c = cpu_ms();
      matches.push_back(indexing::matches_of(q, indexes, limits));
      walls.push_back(wall_ms() - w);
      cpus.push_back(cpu_ms() - c);
    }
    const double ranked_wall = wall_ms(), ranked_cpu = cpu_ms();
    indexing::rank_by_neighbours(queries, matches, indexes);
    const double end_wall = wall_ms(), end_cpu = cpu_ms();
    std::printf("one_function_median %zu %.3f %.3f\n", queries.size(), percentile(walls, 0.5), percentile(cpus, 0.5));
    std::printf("one_function_p90 %zu %.3f %.3f\n", queries.size(), percentile(walls, 0.9), percentile(cpus, 0.9));
    std::printf("one_function_max %zu %.3f %.3f\n", queries.size(), percentile(walls, 1.0), percentile(cpus, 1.0));
    std::printf("every_function %zu %.1f %.1f\n", queries.size(), end_wall - all_wall, end_cpu - all_cpu);
    std::printf("of_which_ranking %zu %.1f %.1f\n", queries.size(), end_wall - ranked_wall, end_cpu - ranked_cpu);
  } catch (const indexing::index_error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
  return 0;
}
