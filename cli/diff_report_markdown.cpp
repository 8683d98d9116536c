// The diff report as Markdown, to paste into a ticket: the summary, then a
// table of the changed and lone functions.
#include <cstdio>

#include "cli/diff_report_rows.h"
#include "common/printable_name.h"
#include "matching/report_words.h"
#include "viewer/text_escaping.h"

namespace cli {
namespace {

namespace matching = kernel::matching;

// Text that stays text in a table cell: control bytes as escapes, and the
// punctuation that Markdown reads as markup behind a backslash.
std::string cell(std::string_view text) {
  std::string out;
  for (const char c : viewer::to_utf8(kernel::printable_name(text))) {
    if (std::string_view("\\`*_[]<>|~#!{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string number(double value, const char* format) {
  if (value < 0) return "";
  char text[32];
  (void)std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string side(const std::string& name, const std::string& start) {
  return name.empty() && start.empty() ? "" : cell(name) + " at " + start;
}

std::string summary_table(const matching::diff_summary& summary) {
  std::string head = "|";
  std::string rule = "|";
  std::string counts = "|";
  for (std::size_t k = 0; k < matching::ENTRY_KINDS; ++k) {
    head += std::string(" ") + matching::kind_title(static_cast<matching::entry_kind>(k)) + " |";
    rule += "---:|";
    counts += " " + std::to_string(summary.kinds[k]) + " |";
  }
  return head + "\n" + rule + "\n" + counts + "\n";
}

}  // namespace

std::string markdown_report(const matching::match_state& state, const std::vector<matching::diff_entry>& entries,
                            const std::vector<matching::diff_entry>& shown, const report_context& context) {
  std::string text = "## qtrell diff " + cell(context.old_path) + " → " + cell(context.new_path) + "\n\n";
  text += summary_table(matching::summarize(entries));
  const std::vector<report_row> rows = changed_and_lone_rows(state, shown, context);
  text += "\n### Changed and lone functions: " + std::to_string(rows.size()) + "\n\n";
  if (rows.empty()) return text;
  text +=
      "| kind | change | OLD | NEW | similarity | confidence | blocks matched/OLD/NEW | instructions | "
      "without a name of its own |\n"
      "|---|---|---|---|---:|---:|---:|---:|---|\n";
  for (const report_row& row : rows) {
    std::string details;
    for (const std::string& d : row.details) details += (details.empty() ? "" : "; ") + cell(d);
    text += "| " + row.kind + " | " + row.change + " | " + side(row.old_name, row.old_start) + " | " +
            side(row.new_name, row.new_start) + " | " + number(row.similarity, "%.3f") + " | " +
            number(row.confidence, "%.2f") + " | " + row.blocks + " | " + std::to_string(row.size) + " | " +
            details + " |\n";
  }
  return text;
}

}  // namespace cli
