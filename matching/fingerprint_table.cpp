/*
 * Builds the table of function fingerprints that a matching works on. The analysis calls back
 * twice per function: once to read exact texts and the import from the host, then to join these
 * with the graph and the digested texts into a fingerprint. What needs the whole table, or the
 * file's data, waits until the analysis is over: first the strings, then the siblings and the
 * callers. A failure on the way yields an error line and no table.
 */
#include "matching/fingerprint_table.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <span>
#include <unordered_map>

#include "kernel/host_state.h"
#include "matching/analysed_functions.h"
#include "matching/block_texts.h"
#include "matching/exact_text.h"
#include "matching/import_stub.h"
#include "matching/made_up_name.h"
#include "matching/referenced_strings.h"

namespace kernel::matching {
namespace {

// The functions the record's call sites reach, first call first.
std::vector<std::uint32_t> callees_of(const function_graph& graph, std::size_t function_count) {
  std::vector<std::uint32_t> callees;
  for (std::int32_t i = 1; i <= graph.call_site_count; ++i) {
    const std::int32_t callee = graph.callee_numbers[i];
    // Drops call sites that lead to no function of the table; callers_of later uses these indexes
    // unchecked.
    if (callee < 0 || static_cast<std::size_t>(callee) >= function_count) continue;
    const auto index = static_cast<std::uint32_t>(callee);
    // A linear search keeps the order of first calls: callees 7, 3, 7 give 7, 3.
    if (std::find(callees.begin(), callees.end(), index) == callees.end()) callees.push_back(index);
  }
  return callees;
}

// What is read of the host beyond the analysis, on the analysis's thread.
struct read_alongside {
  exact_texts exact;  // with the strings of a function without a name of its own
  std::string import;
};

read_alongside read_beside(const function_graph& graph) {
  const bool own_name = !is_made_up_name(graph.func_name, graph.start);
  // The strings are gathered just for a function with a made-up name, which has little else to
  // tell it by.
  return {.exact = exact_texts_of(graph, !own_name),
          .import = import_of_stub(graph, own_name).value_or(std::string())};
}

function_fingerprint fingerprint_of(const function_graph& graph, const digested_texts& digested,
                                    std::size_t function_count, read_alongside alongside) {
  // The exact block hashes are what makes this fill the pairing keys as well. has_siblings and
  // strings are only placeholders below, set once all functions are in.
  function_texts texts = function_texts_of(graph, digested, alongside.exact.blocks);
  const bool own_name = !is_made_up_name(graph.func_name, graph.start);
  return {.start = graph.start,
          .name = graph.func_name,
          .own_name = own_name,
          .code_crc = graph.code_crc,
          .text_digest = graph.text_digest,
          .callees = callees_of(graph, function_count),
          .blocks = std::move(texts.blocks),
          .pairing_keys = std::move(texts.pairing_keys),
          .has_siblings = false,
          .shape = texts.shape,
          .exact_text = alongside.exact.whole,
          .import = std::move(alongside.import),
          .instructions = graph.insn_count,
          .bytes = graph.func_size,
          .strings = {}};
}

// The strings at the addresses found, read once the analysis is over: the
// file's data is read by no other lookup meanwhile.
std::vector<std::string> strings_at(std::span<const addr_t> addresses) {
  std::vector<std::string> strings;
  for (const addr_t ea : addresses) {
    // An address without a string is skipped, so the result can be shorter than the list of
    // addresses.
    if (auto text = string_at(ea)) strings.push_back(std::move(*text));
  }
  return strings;
}

}  // namespace

void mark_siblings(std::vector<function_fingerprint>& functions) {
  std::unordered_map<std::uint64_t, std::uint32_t> shape_counts;
  shape_counts.reserve(functions.size());
  for (const function_fingerprint& f : functions) ++shape_counts[f.shape];
  // Needs the finished counts, hence a second loop: shapes 5, 5, 9 give true, true, false.
  for (function_fingerprint& f : functions) f.has_siblings = shape_counts[f.shape] > 1;
}

std::vector<std::vector<std::uint32_t>> callers_of(const std::vector<function_fingerprint>& functions) {
  std::vector<std::vector<std::uint32_t>> callers(functions.size());
  for (std::uint32_t caller = 0; caller < functions.size(); ++caller) {
    // Callers are visited in rising order and name a callee once, so the lists come out sorted and
    // without repeats. If functions 0 and 2 call 1, callers[1] is 0, 2; a function that calls
    // itself is its own caller.
    for (const std::uint32_t callee : functions[caller].callees) callers[callee].push_back(caller);
  }
  return callers;
}

table_result fingerprint_database(const progress_report& progress) {
  const std::size_t count = host().db.functions.size();
  std::vector<std::int32_t> numbers(count);
  std::iota(numbers.begin(), numbers.end(), 0);

  fingerprint_table table;
  table.functions.reserve(count);
  // Sized in full beforehand, because the callbacks store by position and do not grow these
  // vectors.
  std::vector<read_alongside> alongside(count);
  std::vector<std::vector<addr_t>> string_places(count);
  const auto failed = analyse_functions(
      numbers,
      [&](const function_graph& graph, const digested_texts& digested) {
        // The count of fingerprints so far serves as the position. This relies on functions being
        // handed over in the order of `numbers`, so that it is the same position after_analysis
        // filled.
        const std::size_t position = table.functions.size();
        // Taken out first, as the next line gives the rest of the slot away.
        string_places[position] = std::move(alongside[position].exact.string_addresses);
        table.functions.push_back(fingerprint_of(graph, digested, count, std::move(alongside[position])));
        if (progress) progress(table.functions.size(), count);
      },
      {.keep_digested = true,
       .after_analysis = [&alongside](const function_graph& graph, std::size_t position) {
         alongside[position] = read_beside(graph);
       }});
  if (failed) {
    char line[96];
    (void)std::snprintf(line, sizeof line, "not enough memory to analyse the function at %08x", *failed);
    return {.table = std::nullopt, .error = line};
  }
  // A host answer that failed was replaced by its fallback: some
  // fingerprint is wrong, and so would be the matching built on it.
  if (const auto& failed_answer = host().failed_answer) {
    return {.table = std::nullopt, .error = failed_answer_line(*failed_answer)};
  }
  for (std::size_t i = 0; i < count; ++i) table.functions[i].strings = strings_at(string_places[i]);
  // Siblings and callers depend on the complete list, in its final order; a function added
  // afterwards would be missing from both.
  mark_siblings(table.functions);
  table.callers = callers_of(table.functions);
  return {.table = std::move(table), .error = {}};
}

}  // namespace kernel::matching
