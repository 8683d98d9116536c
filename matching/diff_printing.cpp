/*
 * Writes the entries of a comparison as text, in a plain form for reading and a JSON form with one
 * object per line. Both reports open with the counts of all entries and then go through the shown
 * ones, looking up each side's function in the old or new table by the entry's index. A side that
 * is absent becomes a dash or a JSON null. Functions without a name of their own also get their
 * callers and strings.
 */
#include <cmath>
#include <cstdio>
#include <string>

#include "common/hex_text.h"
#include "common/json_line.h"
#include "common/printable_name.h"
#include "matching/diff_report.h"
#include "matching/report_words.h"

namespace kernel::matching {
namespace {

std::string address_or_dash(const function_fingerprint* f) { return f != nullptr ? hex8(f->start) : "-"; }
std::string name_or_dash(const function_fingerprint* f) { return f != nullptr ? printable_name(f->name) : "-"; }

// Measures first, then writes into a string of just that size. The values go through C varargs, so
// a std::string has to be passed as its c_str().
std::string formatted(const char* format, auto... values) {
  const int size = std::snprintf(nullptr, 0, format, values...);
  // A failed measurement is negative and is taken as 0, which gives an empty text instead of a
  // huge size.
  std::string text(static_cast<std::size_t>(std::max(size, 0)), '\0');
  (void)std::snprintf(text.data(), text.size() + 1, format, values...);
  return text;
}

std::string plain_summary(const diff_summary& summary) {
  std::string text;
  for (std::size_t k = 0; k < ENTRY_KINDS; ++k) {
    text += formatted("%s: %zu\n", kind_title(static_cast<entry_kind>(k)), summary.kinds[k]);
  }
  // The array counts from 0 and the rounds from 1, so r + 1 is both the number printed and the
  // round whose title is asked for.
  for (std::size_t r = 0; r < ROUND_COUNT; ++r) {
    const round_counts& counts = summary.rounds[r];
    text += formatted("round %zu (%s): %zu pairs, %zu identical, %zu changed\n", r + 1,
                      round_title(static_cast<match_round>(r + 1)), counts.identical + counts.changed,
                      counts.identical, counts.changed);
  }
  return text;
}

// "2/3/3": the blocks matched, of OLD's, of NEW's.
std::string blocks_word(const diff_entry& e, const entry_sides& s) {
  // Reads both functions without a null check, so it may be called for pairs only.
  return std::to_string(e.blocks_matched) + "/" + std::to_string(s.old_function->blocks.size()) + "/" +
         std::to_string(s.new_function->blocks.size());
}

// KIND OLD_START NEW_START ROUND SIMILARITY FINGERPRINTS CHANGE BLOCKS CONFIDENCE OLD_NAME NEW_NAME
std::string plain_entry(const entry_sides& s, const diff_entry& e) {
  const std::string old_start = address_or_dash(s.old_function);
  const std::string new_start = address_or_dash(s.new_function);
  const std::string old_name = name_or_dash(s.old_function);
  const std::string new_name = name_or_dash(s.new_function);
  if (is_pair(e)) {
    return formatted("%s %s %s %d %.3f %s %s %s %.2f %s %s\n", kind_word(e.kind), old_start.c_str(),
                     new_start.c_str(), static_cast<int>(e.round), e.similarity, fingerprints_word(e),
                     change_word(e.change), blocks_word(e, s).c_str(), e.confidence, old_name.c_str(),
                     new_name.c_str());
  }
  // The six dashes stand for the columns from ROUND to CONFIDENCE, so that a line has eleven
  // fields whether or not it is a pair's.
  return formatted("%s %s %s - - - - - - %s %s\n", kind_word(e.kind), old_start.c_str(), new_start.c_str(),
                   old_name.c_str(), new_name.c_str());
}

// A string as the plain report quotes it: escapes as for names, and \" for
// a quote.
std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  // Quotes are escaped after printable_name has run, so the backslashes added here do not pass
  // through it. The text say "hi" comes out as "say \"hi\"".
  for (const char c : printable_name(text)) out += c == '"' ? std::string("\\\"") : std::string(1, c);
  return out + "\"";
}

// "  old sub_401000: 120 bytes; 2 callers: main, init; strings: "usage""
std::string plain_details(const char* side, const fingerprint_table& table, std::uint32_t index) {
  const function_fingerprint& f = table.functions[index];
  std::string line = formatted("  %s %s: %u bytes", side, printable_name(f.name).c_str(), f.bytes);
  const caller_names callers = callers_named(table, index);
  line += formatted("; %zu caller%s", callers.count, callers.count == 1 ? "" : "s");
  for (std::size_t i = 0; i < callers.names.size(); ++i) line += (i == 0 ? ": " : ", ") + printable_name(callers.names[i]);
  // The count can exceed the names given: 5 callers with 3 names end in ", ..." after the third.
  if (callers.count > callers.names.size()) line += ", ...";
  for (std::size_t i = 0; i < f.strings.size(); ++i) line += (i == 0 ? "; strings: " : ", ") + quoted_text(f.strings[i]);
  return line + "\n";
}

// Changed and lone functions without a name of their own get a line of
// what tells them apart.
std::string plain_details_of(const match_state& state, const diff_entry& e) {
  // Identical pairs and stubs add nothing. A changed pair can add two lines, one for each side
  // that lacks its own name.
  if (e.kind != entry_kind::changed && e.kind != entry_kind::only_old && e.kind != entry_kind::only_new) return {};
  std::string lines;
  // The test for UNPAIRED has to come first, since the index is used on the table right after it.
  if (e.old_index != UNPAIRED && !state.old_table().functions[e.old_index].own_name) {
    lines += plain_details("old", state.old_table(), e.old_index);
  }
  if (e.new_index != UNPAIRED && !state.new_table().functions[e.new_index].own_name) {
    lines += plain_details("new", state.new_table(), e.new_index);
  }
  return lines;
}

json_object side_json(const fingerprint_table& table, std::uint32_t index) {
  // Becomes a JSON null, so a lone function's line still has both the "old" and "new" keys.
  if (index == UNPAIRED) return nullptr;
  const function_fingerprint& f = table.functions[index];
  // The name goes in as it is, without printable_name: the JSON writer does its own escaping.
  json_object side = {{"start", hex8(f.start)},
                      {"name", f.name},
                      {"blocks", f.blocks.size()},
                      {"instructions", f.instructions},
                      {"bytes", f.bytes}};
  if (!f.own_name) {
    const caller_names callers = callers_named(table, index);
    side["caller_count"] = callers.count;
    side["callers"] = callers.names;
    side["strings"] = f.strings;
  }
  return side;
}

std::string json_line(const json_object& object) {
  // An indent of -1 keeps the object on one line, as JSON Lines needs. Names and strings may hold
  // bytes that are no valid UTF-8; the replace handler puts U+FFFD for them, where the default one
  // would throw and lose the report.
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string plain_report(const match_state& state, const std::vector<diff_entry>& entries,
                         const std::vector<diff_entry>& shown) {
  // Counts all entries, so the totals do not depend on which ones are shown.
  std::string text = plain_summary(summarize(entries)) + "\n";
  for (const diff_entry& e : shown) text += plain_entry(sides_of(state, e), e) + plain_details_of(state, e);
  return text;
}

std::string json_report(const match_state& state, const std::vector<diff_entry>& entries,
                        const std::vector<diff_entry>& shown) {
  const diff_summary summary = summarize(entries);
  // The objects carry no round number; their position tells it, the first being round 1.
  json_object rounds = json_object::array();
  for (const round_counts& counts : summary.rounds) {
    rounds.push_back({{"identical", counts.identical}, {"changed", counts.changed}});
  }
  json_object summary_line = {{"kind", "summary"}};
  for (std::size_t k = 0; k < ENTRY_KINDS; ++k) summary_line[json_kind(static_cast<entry_kind>(k))] = summary.kinds[k];
  summary_line["rounds"] = rounds;
  std::string text = json_line(summary_line);
  for (const diff_entry& e : shown) {
    json_object line = {{"kind", json_kind(e.kind)},
                        {"old", side_json(state.old_table(), e.old_index)},
                        {"new", side_json(state.new_table(), e.new_index)}};
    // For an entry that is no pair these keys are left out, not set to null.
    if (is_pair(e)) {
      line["round"] = static_cast<int>(e.round);
      // Scaled, rounded and scaled back: 0.66667 becomes 666.67, then 667, then 0.667.
      line["similarity"] = std::round(e.similarity * 1000) / 1000;  // as the plain report shows it
      line["confidence"] = std::round(e.confidence * 100) / 100;
      line["blocks_matched"] = e.blocks_matched;
      line["code_crc_equal"] = e.crc_equal;
      line["text_digest_equal"] = e.digest_equal;
      line["exact_text_equal"] = e.exact_equal;
    }
    if (e.kind == entry_kind::changed) line["change"] = change_word(e.change);
    // Either side would do, since an entry becomes a stub only where both imports are equal.
    if (e.kind == entry_kind::stub) line["import"] = state.old_table().functions[e.old_index].import;
    text += json_line(line);
  }
  return text;
}

}  // namespace kernel::matching
