#include "matching/report_words.h"

#include <array>

namespace kernel::matching {
namespace {

constexpr std::array<const char*, ENTRY_KINDS> KIND_WORDS = {"identical", "changed", "only-old", "only-new",
                                                             "stub"};
constexpr std::array<const char*, ENTRY_KINDS> JSON_KINDS = {"identical", "changed", "only_old", "only_new",
                                                             "stub"};
constexpr std::array<const char*, ENTRY_KINDS> KIND_TITLES = {"identical", "changed", "only in OLD",
                                                              "only in NEW", "import stubs"};
constexpr std::array<const char*, 4> CHANGE_WORDS = {"-", "numbers", "instructions", "control-flow"};
constexpr std::array<const char*, ROUND_COUNT + 1> ROUND_TITLES = {
    "",           "equal code and text", "equal name",          "equal text",
    "neighbours", "similar blocks",      "runs of equal texts", "twins of equal text"};

}  // namespace

const char* kind_word(entry_kind kind) { return KIND_WORDS[static_cast<std::size_t>(kind)]; }
const char* json_kind(entry_kind kind) { return JSON_KINDS[static_cast<std::size_t>(kind)]; }
const char* kind_title(entry_kind kind) { return KIND_TITLES[static_cast<std::size_t>(kind)]; }
const char* change_word(change_kind change) { return CHANGE_WORDS[static_cast<std::size_t>(change)]; }
const char* round_title(match_round round) { return ROUND_TITLES[static_cast<std::size_t>(round)]; }

const char* fingerprints_word(const diff_entry& e) {
  if (e.crc_equal && e.digest_equal) return "equal";
  if (e.digest_equal) return "text-only";
  if (e.crc_equal) return "code-only";
  return "differ";
}

bool is_pair(const diff_entry& e) {
  return e.kind == entry_kind::identical || e.kind == entry_kind::changed || e.kind == entry_kind::stub;
}

entry_sides sides_of(const match_state& state, const diff_entry& e) {
  return {.old_function = e.old_index == UNPAIRED ? nullptr : &state.old_table().functions[e.old_index],
          .new_function = e.new_index == UNPAIRED ? nullptr : &state.new_table().functions[e.new_index]};
}

caller_names callers_named(const fingerprint_table& table, std::uint32_t index) {
  caller_names callers;
  if (index >= table.callers.size()) return callers;
  const std::vector<std::uint32_t>& of = table.callers[index];
  callers.count = of.size();
  for (std::size_t i = 0; i < of.size() && i < MAX_CALLERS_NAMED; ++i) {
    callers.names.push_back(table.functions[of[i]].name);
  }
  return callers;
}

}  // namespace kernel::matching
