/*
 * Turns the function index, the survey's results and a drawn graph into JSON text. The three
 * public functions build a JSON value, partly through the helpers above them, and pass it through
 * one dump that replaces invalid UTF-8 instead of throwing. What is not known yet is sent as null,
 * or with a flag or progress count beside it, so that a reader can tell it from a real zero or an
 * empty list.
 */
#include "serve/json_views.h"

#include <cstdio>

#include <nlohmann/json.hpp>

namespace server {
namespace {

using nlohmann::json;

// Labels and names come from the binary: whatever their bytes, the JSON
// stays valid.
std::string dumped(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

json function_link(const function_index& index, std::int32_t number) {
  const listed_function& function = index.at(number);
  return {{"start", hex_address(function.start)}, {"name", function.name}};
}

const char* outcome_name(graph_outcome outcome) {
  switch (outcome) {
    case graph_outcome::shown: return "shown";
    case graph_outcome::no_graph: return "no_graph";
    case graph_outcome::failed: return "failed";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a new enumerator is left out.
  return "failed";
}

// Title, block count, edge count and `too_large` are present only when the outcome is "shown"; a
// reader must look at the outcome first.
json graph_json(const drawn_graph& graph, const graph_answers& answers, std::size_t max_blocks) {
  json shown = {{"outcome", outcome_name(graph.outcome)}, {"message", graph.message}};
  if (graph.outcome == graph_outcome::shown) {
    const std::size_t blocks = graph.blocks;
    shown["title"] = graph.title;
    shown["blocks"] = blocks;
    shown["edges"] = graph.edges;
    // The limit itself still passes: with max_blocks 500, a graph of 500 blocks is not too large
    // and one of 501 is, unless the answers force the layout.
    shown["too_large"] = blocks > max_blocks && !answers.force_layout;
  }
  return shown;
}

json fingerprint_json(const function_index& index, const function_survey& survey, std::int32_t number) {
  const std::optional<function_summary> summary = survey.summary(number);
  // A missing or incomplete summary gives null for the whole fingerprint, so no partial checksum
  // or digest is sent.
  if (!summary || !summary->complete) return nullptr;
  // Eight hexadecimal digits and the terminator fit; "%08x" keeps leading zeros, so 0x1f is sent
  // as "0000001f".
  char crc[16];
  (void)std::snprintf(crc, sizeof crc, "%08x", summary->code_crc);
  json same = json::array();
  for (const std::int32_t other : survey.same_digest(number)) same.push_back(function_link(index, other));
  return {{"code_crc", crc}, {"text_digest", summary->text_digest}, {"same_digest", same},
          {"blocks", summary->blocks}, {"instructions", summary->instructions}};
}

json index_json(const std::optional<std::vector<indexed_match>>& matches) {
  // Null says there is no index; an empty array says there is one and it holds no match.
  if (!matches) return nullptr;
  json rows = json::array();
  for (const indexed_match& m : *matches) {
    rows.push_back({{"kind", m.kind},
                    {"similarity", m.similarity},
                    {"file", m.file},
                    {"start", hex_address(m.start)},
                    {"name", m.name},
                    {"here", m.here}});
  }
  return rows;
}

}  // namespace

std::string function_list_json(const function_index& index, const function_survey& survey,
                               const std::string& binary_name, std::size_t max_blocks) {
  // Read by position below: entry i must belong to function i of the index, and there must be at
  // least as many entries as functions.
  const auto counts = survey.counts();
  json rows = json::array();
  for (std::size_t i = 0; i < index.functions().size(); ++i) {
    const listed_function& function = index.functions()[i];
    // A negative count stands for one not known and becomes null; zero stays a number.
    json blocks = counts[i].first < 0 ? json(nullptr) : json(counts[i].first);
    json instructions = counts[i].second < 0 ? json(nullptr) : json(counts[i].second);
    // Each row is an array without keys, which keeps a long list short. The order is therefore
    // part of the format: start, end, name, demangled name, size, blocks, instructions. A change
    // here must be made in whatever reads the rows too.
    rows.push_back({hex_address(function.start), hex_address(function.end), function.name, function.demangled,
                    function.end - function.start, blocks, instructions});
  }
  return dumped({{"binary", binary_name},
                 {"max_blocks", max_blocks},
                 {"surveyed", survey.surveyed()},
                 {"total", survey.total()},
                 {"functions", rows}});
}

std::string progress_json(const function_survey& survey) {
  return dumped({{"surveyed", survey.surveyed()}, {"total", survey.total()}});
}

std::string function_view_json(const function_index& index, const function_survey& survey, std::int32_t number,
                               const drawn_graph& graph, const graph_answers& answers, std::size_t max_blocks,
                               const std::optional<std::vector<indexed_match>>& index_matches) {
  const listed_function& function = index.at(number);
  // Taken before the callers are gathered, so that a survey finishing in between could not mark a
  // partial list as complete.
  const bool all_surveyed = survey.surveyed() == survey.total();
  json callers = json::array();
  for (const std::int32_t caller : survey.callers_of(number)) callers.push_back(function_link(index, caller));
  // Made an object from the start, so that a view without answers sends {} and not null.
  json answered = json::object();
  for (const auto& [parameter, value] : answers.values) answered[parameter] = value;
  return dumped({{"start", hex_address(function.start)},
                 {"end", hex_address(function.end)},
                 {"name", function.name},
                 {"demangled", function.demangled},
                 {"size", function.end - function.start},
                 {"answers", answered},
                 {"force", answers.force_layout},
                 {"max_blocks", max_blocks},
                 {"graph", graph_json(graph, answers, max_blocks)},
                 {"callers", callers},
                 {"callers_complete", all_surveyed},
                 {"fingerprint", fingerprint_json(index, survey, number)},
                 {"index_matches", index_json(index_matches)},
                 {"surveyed", survey.surveyed()},
                 {"total", survey.total()}});
}

}  // namespace server
