#include "index/analysed_records.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "index/target_blind_texts.h"
#include "kernel/host_state.h"
#include "matching/analysed_functions.h"
#include "matching/block_texts.h"
#include "matching/import_stub.h"
#include "matching/made_up_name.h"

namespace indexing {
namespace {

// The starts of the functions the record's call sites reach, first call first.
std::vector<addr_t> callee_starts(const function_graph& graph, const std::vector<kernel::function>& functions) {
  std::vector<addr_t> callees;
  for (std::int32_t i = 1; i <= graph.call_site_count; ++i) {
    const std::int32_t callee = graph.callee_numbers[i];
    if (callee < 0 || static_cast<std::size_t>(callee) >= functions.size()) continue;
    const addr_t start = functions[static_cast<std::size_t>(callee)].start;
    if (std::find(callees.begin(), callees.end(), start) == callees.end()) callees.push_back(start);
  }
  return callees;
}

// The digest a function is found by without its targets: an import stub's
// is that of the import it leads to, as `diff` pairs stubs, since every
// stub is the same jump but for its slot; one that only jumps or calls
// keeps its targets, which are all it is ("jmp" alone would find every
// thunk).
std::array<unsigned char, 16> blind_digest_of(const function_graph& graph, const kernel::digested_texts& digested,
                                              const kernel::digested_texts& blind, bool own_name) {
  const auto import = kernel::matching::import_of_stub(graph, own_name);
  if (!import) return only_branches(digested) ? texts_digest(digested) : texts_digest(blind);
  kernel::digested_texts stub;
  stub.keep = true;
  const std::string text = "import stub " + *import;
  stub.add(text.data(), text.size());
  return texts_digest(stub);
}

indexed_function record_of(const function_graph& graph, const kernel::digested_texts& digested,
                           const std::vector<kernel::function>& functions) {
  const kernel::digested_texts blind = without_branch_targets(digested);
  const kernel::matching::function_texts texts = kernel::matching::function_texts_of(graph, blind);
  const kernel::function& extent = functions[static_cast<std::size_t>(graph.func_number)];
  const bool own_name = !kernel::matching::is_made_up_name(graph.func_name, graph.start);
  return {.start = graph.start,
          .end = extent.end,
          .name = graph.func_name,
          .own_name = own_name,
          .code_crc = graph.code_crc,
          .text_digest = graph.text_digest,
          .blind_digest = blind_digest_of(graph, digested, blind, own_name),
          .blocks = graph.node_count,
          .edges = graph.edge_count,
          .instructions = graph.insn_count,
          .callees = callee_starts(graph, functions),
          .similarity = sketch_of(texts.blocks)};
}

}  // namespace

records_result analyse_installed_database(const records_progress& progress) {
  std::vector<std::int32_t> numbers(kernel::host().db.functions.size());
  std::iota(numbers.begin(), numbers.end(), 0);
  return analyse_installed_database(numbers, progress);
}

records_result analyse_installed_database(std::span<const std::int32_t> numbers, const records_progress& progress) {
  const std::vector<kernel::function>& functions = kernel::host().db.functions;
  std::vector<indexed_function> records;
  records.reserve(numbers.size());
  const auto failed = kernel::matching::analyse_functions(
      numbers,
      [&](const function_graph& graph, const kernel::digested_texts& digested) {
        records.push_back(record_of(graph, digested, functions));
        if (progress) progress(records.size());
      },
      {.keep_digested = true, .lists_visited = true, .threads = 0, .after_analysis = {}});
  if (failed) {
    char line[96];
    (void)std::snprintf(line, sizeof line, "not enough memory to analyse the function at %08x", *failed);
    return {.functions = std::nullopt, .error = line};
  }
  // A host answer that failed was replaced by its fallback: some record is
  // wrong, and an index must not keep it.
  if (const auto& failed_answer = kernel::host().failed_answer) {
    return {.functions = std::nullopt, .error = kernel::failed_answer_line(*failed_answer)};
  }
  return {.functions = std::move(records), .error = {}};
}

}  // namespace indexing
