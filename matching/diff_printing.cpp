#include <cstdio>
#include <string>

#include "common/hex_text.h"
#include "common/json_line.h"
#include "matching/diff_report.h"
#include "common/printable_name.h"
#include "common/rounding.h"

namespace kernel::matching {
namespace {

constexpr std::array<const char*, ENTRY_KINDS> KIND_WORDS = {"identical", "changed", "only-old", "only-new",
                                                             "stub"};
constexpr std::array<const char*, ENTRY_KINDS> JSON_KINDS = {"identical", "changed", "only_old", "only_new",
                                                             "stub"};
constexpr std::array<const char*, ENTRY_KINDS> KIND_TITLES = {"identical", "changed", "only in OLD",
                                                              "only in NEW", "import stubs"};
constexpr std::array<const char*, 4> CHANGE_WORDS = {"-", "numbers", "instructions", "control-flow"};
constexpr std::array<const char*, ROUND_COUNT> ROUND_TITLES = {
    "equal code and text", "equal name", "equal text", "neighbours", "similar blocks", "runs of equal texts",
    "twins of equal text"};

const char* kind_word(entry_kind kind) { return KIND_WORDS[static_cast<std::size_t>(kind)]; }
const char* change_word(change_kind change) { return CHANGE_WORDS[static_cast<std::size_t>(change)]; }
bool is_pair(const diff_entry& e) {
  return e.kind == entry_kind::identical || e.kind == entry_kind::changed || e.kind == entry_kind::stub;
}

// Which fingerprints the two functions share.
const char* fingerprints_word(const diff_entry& e) {
  if (e.crc_equal && e.digest_equal) return "equal";
  if (e.digest_equal) return "text-only";
  if (e.crc_equal) return "code-only";
  return "differ";
}

struct sides {
  const function_fingerprint* old_function = nullptr;
  const function_fingerprint* new_function = nullptr;
};

sides sides_of(const match_state& state, const diff_entry& e) {
  return {.old_function = e.old_index == UNPAIRED ? nullptr : &state.old_table().functions[e.old_index],
          .new_function = e.new_index == UNPAIRED ? nullptr : &state.new_table().functions[e.new_index]};
}

std::string address_or_dash(const function_fingerprint* f) { return f != nullptr ? hex8(f->start) : "-"; }
std::string name_or_dash(const function_fingerprint* f) { return f != nullptr ? printable_name(f->name) : "-"; }

void print_summary(const diff_summary& summary) {
  for (std::size_t k = 0; k < ENTRY_KINDS; ++k) std::printf("%s: %zu\n", KIND_TITLES[k], summary.kinds[k]);
  for (std::size_t r = 0; r < ROUND_COUNT; ++r) {
    const round_counts& counts = summary.rounds[r];
    std::printf("round %zu (%s): %zu pairs, %zu identical, %zu changed\n", r + 1, ROUND_TITLES[r],
                counts.identical + counts.changed, counts.identical, counts.changed);
  }
}

// KIND OLD_START NEW_START ROUND SIMILARITY FINGERPRINTS CHANGE OLD_NAME NEW_NAME
void print_plain_entry(const match_state& state, const diff_entry& e) {
  const sides s = sides_of(state, e);
  const std::string old_start = address_or_dash(s.old_function);
  const std::string new_start = address_or_dash(s.new_function);
  const std::string old_name = name_or_dash(s.old_function);
  const std::string new_name = name_or_dash(s.new_function);
  if (is_pair(e)) {
    std::printf("%s %s %s %d %.3f %s %s %s %s\n", kind_word(e.kind), old_start.c_str(), new_start.c_str(),
                static_cast<int>(e.round), e.similarity, fingerprints_word(e), change_word(e.change), old_name.c_str(),
                new_name.c_str());
  } else {
    std::printf("%s %s %s - - - - %s %s\n", kind_word(e.kind), old_start.c_str(), new_start.c_str(),
                old_name.c_str(), new_name.c_str());
  }
}

json_object side_json(const function_fingerprint* f) {
  if (f == nullptr) return nullptr;
  return {{"start", hex8(f->start)},
          {"name", f->name},
          {"blocks", f->blocks.size()},
          {"instructions", f->instructions}};
}

}  // namespace

void print_plain_report(const match_state& state, const std::vector<diff_entry>& entries,
                        const std::vector<diff_entry>& shown) {
  print_summary(summarize(entries));
  std::printf("\n");
  for (const diff_entry& e : shown) print_plain_entry(state, e);
}

void print_json_report(const match_state& state, const std::vector<diff_entry>& entries,
                       const std::vector<diff_entry>& shown) {
  const diff_summary summary = summarize(entries);
  json_object rounds = json_object::array();
  for (const round_counts& counts : summary.rounds) {
    rounds.push_back({{"identical", counts.identical}, {"changed", counts.changed}});
  }
  json_object summary_line = {{"kind", "summary"}};
  for (std::size_t k = 0; k < ENTRY_KINDS; ++k) summary_line[JSON_KINDS[k]] = summary.kinds[k];
  summary_line["rounds"] = rounds;
  print_json_line(summary_line);
  for (const diff_entry& e : shown) {
    const sides s = sides_of(state, e);
    json_object line = {{"kind", JSON_KINDS[static_cast<std::size_t>(e.kind)]}, {"old", side_json(s.old_function)},
                        {"new", side_json(s.new_function)}};
    if (is_pair(e)) {
      line["round"] = static_cast<int>(e.round);
      line["similarity"] = kernel::rounded(e.similarity * 1000) / 1000;  // as the plain report shows it
      line["code_crc_equal"] = e.crc_equal;
      line["text_digest_equal"] = e.digest_equal;
      line["exact_text_equal"] = e.exact_equal;
    }
    if (e.kind == entry_kind::changed) line["change"] = change_word(e.change);
    if (e.kind == entry_kind::stub) line["import"] = s.old_function->import;
    print_json_line(line);
  }
}

}  // namespace kernel::matching
