#include "cli/diff_report_rows.h"

#include <algorithm>

#include "common/hex_text.h"
#include "matching/report_words.h"

namespace cli {
namespace {

namespace matching = kernel::matching;

// "sub_401000: 120 bytes; called by main, init; strings "usage", "x"",
// the names and strings as they are, for the form to escape.
std::string details_of(const matching::fingerprint_table& table, std::uint32_t index) {
  const matching::function_fingerprint& f = table.functions[index];
  std::string text = f.name + ": " + std::to_string(f.bytes) + " bytes";
  const matching::caller_names callers = matching::callers_named(table, index);
  if (callers.count == 0) {
    text += "; no callers";
  } else {
    text += "; called by ";
    for (std::size_t i = 0; i < callers.names.size(); ++i) text += (i == 0 ? "" : ", ") + callers.names[i];
    if (callers.count > callers.names.size()) text += " and " + std::to_string(callers.count - callers.names.size()) + " more";
  }
  for (std::size_t i = 0; i < f.strings.size(); ++i) text += (i == 0 ? "; strings \"" : ", \"") + f.strings[i] + "\"";
  return text;
}

}  // namespace

std::vector<report_row> changed_and_lone_rows(const matching::match_state& state,
                                              const std::vector<matching::diff_entry>& shown,
                                              const report_context& context) {
  std::vector<report_row> rows;
  for (const matching::diff_entry& e : shown) {
    if (e.kind != matching::entry_kind::changed && e.kind != matching::entry_kind::only_old &&
        e.kind != matching::entry_kind::only_new) {
      continue;
    }
    const matching::entry_sides s = matching::sides_of(state, e);
    report_row row;
    row.entry = &e;
    row.kind = matching::kind_word(e.kind);
    if (s.old_function != nullptr) {
      row.old_name = s.old_function->name;
      row.old_start = kernel::hex8(s.old_function->start);
      row.size = s.old_function->instructions;
      if (!s.old_function->own_name) row.details.push_back("old " + details_of(state.old_table(), e.old_index));
    }
    if (s.new_function != nullptr) {
      row.new_name = s.new_function->name;
      row.new_start = kernel::hex8(s.new_function->start);
      row.size = std::max(row.size, s.new_function->instructions);
      if (!s.new_function->own_name) row.details.push_back("new " + details_of(state.new_table(), e.new_index));
    }
    if (e.kind == matching::entry_kind::changed) {
      row.change = matching::change_word(e.change);
      row.similarity = e.similarity;
      row.confidence = e.confidence;
      row.blocks = std::to_string(e.blocks_matched) + "/" + std::to_string(s.old_function->blocks.size()) + "/" +
                   std::to_string(s.new_function->blocks.size());
      if (context.link_of) row.link = context.link_of(e);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace cli
