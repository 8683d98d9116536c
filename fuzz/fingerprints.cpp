/*
 * Runs the plug-in's analysis on each function of the installed database and keeps the results as
 * plain values, so that they can be compared after another database has been installed. The list
 * for one database must therefore be collected before the next takes its place. Lists are compared
 * by function index, and the first mismatch is worded as one line.
 */
#include "fuzz/fingerprints.h"

#include <cstdio>
#include <memory>

#include "analysis/function_graph.h"
#include "fuzz/quoted_text.h"
#include "kernel/host_state.h"

namespace fuzz {
namespace {

fingerprint fingerprint_of(std::int32_t number) {
  const auto graph = std::make_unique<function_graph>(number);
  graph->analyze();
  // The results are copied out before release() is called on the graph. An analysis that ran out
  // of memory still gives a fingerprint, marked as not complete.
  fingerprint f{.start = graph->start,
                .code_crc = graph->code_crc,
                .text_digest = graph->text_digest,
                .name = graph->func_name,
                .nodes = graph->node_count,
                .edges = graph->edge_count,
                .instructions = graph->insn_count,
                .call_sites = graph->call_site_count,
                .complete = !graph->out_of_memory};
  graph->release();
  return f;
}

// The fingerprint as one line: start, code CRC, text digest, name, graph size.
std::string text_of(const fingerprint& f) {
  char line[160];
  std::snprintf(line, sizeof line, "%08x %08x %s ", f.start, f.code_crc, f.text_digest.c_str());
  // The longest text fits: 55 fixed characters with the memory note, and four numbers of at most
  // 11 characters, make 99. The name has no such bound, so it is joined on as a string.
  char size[128];
  std::snprintf(size, sizeof size, " (%d nodes, %d edges, %d instructions, %d calls%s)", f.nodes, f.edges,
                f.instructions, f.call_sites, f.complete ? "" : ", out of memory");
  return line + quoted(f.name) + size;
}

}  // namespace

std::vector<fingerprint> fingerprints_of_every_function() {
  std::vector<fingerprint> fingerprints;
  const std::size_t count = kernel::host().db.functions.size();
  for (std::size_t number = 0; number < count; ++number) {
    fingerprints.push_back(fingerprint_of(static_cast<std::int32_t>(number)));
  }
  return fingerprints;
}

// Entries at the same index are compared first, so a differing function is reported even when the
// counts differ too; the counts matter only once the shared part agrees.
std::optional<std::string> fingerprints_difference(const std::vector<fingerprint>& expected,
                                                   const std::vector<fingerprint>& actual) {
  for (std::size_t i = 0; i < expected.size() && i < actual.size(); ++i) {
    if (expected[i] == actual[i]) continue;
    return "function " + std::to_string(i) + ": " + text_of(expected[i]) + " in the first, " +
           text_of(actual[i]) + " in the second";
  }
  if (expected.size() == actual.size()) return std::nullopt;
  return std::to_string(expected.size()) + " functions in the first, " + std::to_string(actual.size()) +
         " in the second";
}

}  // namespace fuzz
