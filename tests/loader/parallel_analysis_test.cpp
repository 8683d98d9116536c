// The analysis of every function on several threads gives each function the
// very record, fingerprints and digested texts of an analysis on one thread,
// handed over in the same order, whether its regions are decoded by the
// threads that touch them or the analyses are done again alone.
#include <gtest/gtest.h>

#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "kernel/host_state.h"
#include "matching/analysed_functions.h"
#include "tests/loader/sample_files.h"
#include "tests/support/case_name.h"

namespace {

// What one function's analysis gave, as far as anyone reads it.
struct analysed_record {
  addr_t start = 0;
  addr_t last = 0;
  std::string name;
  std::uint32_t code_crc = 0;
  std::string text_digest;
  std::vector<addr_t> nodes;
  std::vector<addr_t> edges;  // from, to, from, to, ...
  std::vector<std::int32_t> callees;
  std::string digested;
  std::vector<std::size_t> digested_ends;
  friend bool operator==(const analysed_record&, const analysed_record&) = default;
};

analysed_record record_of(const function_graph& graph, const kernel::digested_texts& digested) {
  analysed_record record{.start = graph.start,
                         .last = graph.last,
                         .name = graph.func_name,
                         .code_crc = graph.code_crc,
                         .text_digest = graph.text_digest,
                         .nodes = {},
                         .edges = {},
                         .callees = {},
                         .digested = digested.bytes,
                         .digested_ends = digested.ends};
  for (std::int32_t i = 1; i <= graph.node_count; ++i) record.nodes.push_back(graph.nodes[i]);
  for (std::int32_t i = 1; i <= graph.edge_count; ++i) {
    record.edges.push_back(graph.edge_from[i]);
    record.edges.push_back(graph.edge_to[i]);
  }
  for (std::int32_t i = 1; i <= graph.call_site_count; ++i) record.callees.push_back(graph.callee_numbers[i]);
  return record;
}

enum class prefetch { decoders, fills_none, none };

const char* name_of(prefetch ahead) {
  switch (ahead) {
    case prefetch::decoders: return "decoded by the thread that touches a region first";
    case prefetch::fills_none: return "a decoder of many regions that fills none";
    case prefetch::none: return "nothing decoded on a shared thread";
  }
  return "";
}

// Every function of the sample, analysed on `threads` threads. A thread
// decodes the regions its analysis touches first, its function's own
// with their texts (through the decoder of many regions), others without.
// With a decoder of many regions that fills nothing, a function's own
// regions stay undecoded; without that decoder, regions may not be decoded
// on several threads at once. Either way the analyses on shared threads
// miss, and are done again alone.
std::vector<analysed_record> analyse_sample(const std::string& sample, std::size_t threads, prefetch ahead) {
  kernel::database db = test::load_or_fail(sample);
  if (ahead == prefetch::fills_none) db.decode_regions = [](std::span<kernel::region* const>, kernel::texts_made) {};
  if (ahead == prefetch::none) db.decode_regions = nullptr;
  std::vector<std::int32_t> numbers(db.functions.size());
  for (std::size_t i = 0; i < numbers.size(); ++i) numbers[i] = static_cast<std::int32_t>(i);
  kernel::install_database(std::move(db));
  std::vector<analysed_record> records;
  const auto failed = kernel::matching::analyse_functions(
      numbers,
      [&records](const function_graph& graph, const kernel::digested_texts& digested) {
        records.push_back(record_of(graph, digested));
      },
      {.keep_digested = true, .threads = threads, .after_analysis = {}});
  EXPECT_FALSE(failed.has_value());
  kernel::install_database({});
  return records;
}

struct sample_case {
  const char* name;
  const std::string* sample;
};

// Cases are shown by name, not as bytes.
void PrintTo(const sample_case& c, std::ostream* out) { *out << c.name; }

class ParallelAnalysis : public ::testing::TestWithParam<sample_case> {};

TEST_P(ParallelAnalysis, EqualsTheAnalysisOnOneThread) {
  if (GetParam().sample->empty()) GTEST_SKIP() << test::NO_SAMPLE_PE;
  const std::vector<analysed_record> alone = analyse_sample(*GetParam().sample, 1, prefetch::decoders);
  ASSERT_GT(alone.size(), 1u);
  EXPECT_FALSE(alone.front().digested.empty());
  for (const prefetch ahead : {prefetch::decoders, prefetch::fills_none, prefetch::none}) {
    SCOPED_TRACE(name_of(ahead));
    const std::vector<analysed_record> together = analyse_sample(*GetParam().sample, 8, ahead);
    ASSERT_EQ(together.size(), alone.size());
    for (std::size_t i = 0; i < alone.size(); ++i) {
      EXPECT_EQ(together[i], alone[i]) << "function " << i << " at " << std::hex << alone[i].start;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, ParallelAnalysis,
                         ::testing::Values(sample_case{"pe", &test::sample_pe},
                                           sample_case{"elf", &test::sample_elf},
                                           sample_case{"stripped_pe", &test::stripped_pe},
                                           sample_case{"stripped_elf", &test::stripped_elf}),
                         test::case_name{});

}  // namespace
