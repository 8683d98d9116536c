// The diff report as one HTML page that needs nothing else: the summary,
// then a table of the changed and lone functions that sorts by the column
// whose header is clicked, each changed pair linked to its side-by-side
// page.
#include <cstdio>

#include "cli/diff_report_rows.h"
#include "matching/report_words.h"
#include "viewer/text_escaping.h"

namespace cli {
namespace {

namespace matching = kernel::matching;

constexpr std::string_view STYLE = R"(body { font: 14px sans-serif; margin: 1.5em; color: #222; }
h1 { font-size: 1.3em; }
table { border-collapse: collapse; margin-bottom: 1.5em; }
th, td { border: 1px solid #ccc; padding: 0.25em 0.6em; text-align: left; vertical-align: top; }
td.number { text-align: right; font-variant-numeric: tabular-nums; }
#functions th { cursor: pointer; background: #f2f2f2; user-select: none; }
#functions th[aria-sort=ascending]::after { content: " \25B2"; }
#functions th[aria-sort=descending]::after { content: " \25BC"; }
tr.changed td:first-child { background: #ffd27f; }
tr.only-old td:first-child { background: #f4b6b6; }
tr.only-new td:first-child { background: #a8e6a1; }
.details { font-size: 0.9em; color: #555; }
code { font-size: 0.95em; }
)";

// Clicking a header sorts the rows by its column: numbers by their value,
// text by its letters; a second click turns the order round. Rows without
// a value go last either way.
constexpr std::string_view SCRIPT = R"((function () {
  const table = document.getElementById("functions");
  if (!table) return;
  const body = table.tBodies[0];
  const headers = Array.from(table.tHead.rows[0].cells);
  headers.forEach(function (header, column) {
    header.addEventListener("click", function () {
      const ascending = header.getAttribute("aria-sort") !== "ascending";
      headers.forEach(function (h) { h.removeAttribute("aria-sort"); });
      header.setAttribute("aria-sort", ascending ? "ascending" : "descending");
      const numeric = header.dataset.type === "number";
      const key = function (row) {
        const cell = row.cells[column];
        return cell.dataset.value !== undefined ? cell.dataset.value : cell.textContent;
      };
      const rows = Array.from(body.rows);
      rows.sort(function (a, b) {
        const x = key(a), y = key(b);
        if (x === "" || y === "") return (x === "") - (y === "");
        const order = numeric ? Number(x) - Number(y) : x.localeCompare(y);
        return ascending ? order : -order;
      });
      rows.forEach(function (row) { body.appendChild(row); });
    });
  });
})();
)";

// Text for the page: valid UTF-8 with the markup characters as entities,
// control bytes as their visible pictures.
std::string text(std::string_view bytes) { return viewer::html_label_text(bytes); }

std::string number(double value, const char* format) {
  if (value < 0) return "";
  char shown[32];
  (void)std::snprintf(shown, sizeof shown, format, value);
  return shown;
}

std::string number_cell(double value, const char* format) {
  const std::string shown = number(value, format);
  return "<td class=\"number\" data-value=\"" + shown + "\">" + shown + "</td>";
}

std::string summary_tables(const matching::diff_summary& summary) {
  std::string html = "<table class=\"summary\">\n";
  for (std::size_t k = 0; k < matching::ENTRY_KINDS; ++k) {
    html += std::string("<tr><th>") + matching::kind_title(static_cast<matching::entry_kind>(k)) +
            "</th><td class=\"number\">" + std::to_string(summary.kinds[k]) + "</td></tr>\n";
  }
  html += "</table>\n<table class=\"rounds\">\n<tr><th>round</th><th>pairs</th><th>identical</th><th>changed</th></tr>\n";
  for (std::size_t r = 0; r < matching::ROUND_COUNT; ++r) {
    const matching::round_counts& counts = summary.rounds[r];
    html += "<tr><td>" + std::to_string(r + 1) + " (" + matching::round_title(static_cast<matching::match_round>(r + 1)) +
            ")</td><td class=\"number\">" + std::to_string(counts.identical + counts.changed) +
            "</td><td class=\"number\">" + std::to_string(counts.identical) + "</td><td class=\"number\">" +
            std::to_string(counts.changed) + "</td></tr>\n";
  }
  return html + "</table>\n";
}

// A side's cell: its name, linked to the pair's page where it has one,
// and its start; sorted by the name.
std::string side_cell(const std::string& name, const std::string& start, const view_link& link) {
  if (start.empty()) return "<td data-value=\"\"></td>";
  std::string shown = text(name);
  if (!link.href.empty()) {
    shown = "<a href=\"" + text(link.href) + "\" title=\"" + text(link.command) + "\">" + shown + "</a>";
  }
  return "<td data-value=\"" + text(name) + "\">" + shown + " <code>" + start + "</code></td>";
}

std::string row_html(const report_row& row) {
  std::string details;
  for (const std::string& d : row.details) details += (details.empty() ? "" : "<br>") + text(d);
  return "<tr class=\"" + row.kind + "\"><td>" + row.kind + "</td><td>" + row.change + "</td>" +
         side_cell(row.old_name, row.old_start, row.link) + side_cell(row.new_name, row.new_start, row.link) +
         number_cell(row.similarity, "%.3f") + number_cell(row.confidence, "%.2f") + "<td class=\"number\" data-value=\"" +
         (row.blocks.empty() ? std::string() : std::to_string(row.entry->blocks_matched)) + "\">" + row.blocks + "</td><td class=\"number\" data-value=\"" + std::to_string(row.size) +
         "\">" + std::to_string(row.size) + "</td><td class=\"details\">" + details + "</td></tr>\n";
}

}  // namespace

std::string html_report(const matching::match_state& state, const std::vector<matching::diff_entry>& entries,
                        const std::vector<matching::diff_entry>& shown, const report_context& context) {
  const std::string title = "qtrell diff " + text(context.old_path) + " \u2192 " + text(context.new_path);
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
      "script-src 'unsafe-inline'\">\n<title>" +
      title + "</title>\n<style>\n" + std::string(STYLE) + "</style>\n</head>\n<body>\n<h1>" + title + "</h1>\n";
  html += summary_tables(matching::summarize(entries));
  const std::vector<report_row> rows = changed_and_lone_rows(state, shown, context);
  html += "<h2>Changed and lone functions: " + std::to_string(rows.size()) + "</h2>\n";
  html += "<p class=\"note\">" + text(context.links_note) + " Click a column's header to sort by it.</p>\n";
  html +=
      "<table id=\"functions\">\n<thead><tr><th>kind</th><th>change</th><th>OLD</th><th>NEW</th>"
      "<th data-type=\"number\">similarity</th><th data-type=\"number\">confidence</th>"
      "<th data-type=\"number\">blocks matched/OLD/NEW</th><th data-type=\"number\">instructions</th>"
      "<th>without a name of its own</th></tr></thead>\n<tbody>\n";
  for (const report_row& row : rows) html += row_html(row);
  html += "</tbody>\n</table>\n<script>\n" + std::string(SCRIPT) + "</script>\n</body>\n</html>\n";
  return html;
}

}  // namespace cli
