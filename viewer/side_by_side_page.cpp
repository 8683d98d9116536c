/*
 * Puts the page together as one string, from the head through the legend, controls and two panes
 * to the data and scripts. Titles, captions and legend texts are escaped as HTML and the JSON is
 * made fit for a script element, while the SVG, style sheet and scripts go in as they are.
 */
#include "viewer/side_by_side_page.h"

#include "viewer/gdl_colors.h"
#include "viewer/html_page.h"
#include "viewer/side_by_side_files.h"
#include "viewer/text_escaping.h"

namespace viewer {
namespace {

// The id is not escaped and must be plain text that can stand in an attribute.
std::string pane(std::string_view id, std::string_view caption, std::string_view svg) {
  return "<section class=\"pane\" id=\"" + std::string(id) + "\">\n<h2>" + html_label_text(caption) +
         "</h2>\n<div class=\"canvas\">" + std::string(svg_element(svg)) + "</div>\n</section>\n";
}

constexpr std::string_view CONTROLS =
    "<nav id=\"controls\">"
    "<button id=\"previous\" title=\"the previous change (p)\">\u25c0 previous change</button>"
    "<span id=\"position\"></span>"
    "<button id=\"next\" title=\"the next change (n)\">next change \u25b6</button>"
    "<button id=\"fit\" title=\"both pictures whole (0)\">fit</button>"
    "<span class=\"hint\">n/p: next/previous change \u00b7 drag: pan \u00b7 wheel: zoom, both sides in step \u00b7 "
    "click a block: its instructions against its partner's</span>"
    "</nav>\n";

std::string legend(const std::vector<legend_entry>& entries) {
  std::string html = "<div class=\"legend\">";
  for (const legend_entry& entry : entries) {
    html += "<span class=\"swatch\" style=\"background: " + hex(entry.fill) + "\"></span>" +
            html_label_text(entry.meaning);
  }
  return html + "</div>\n";
}

// The library under its licence, which asks that its notice travel with it.
std::string pan_zoom_script() {
  return "/*\nsvg-pan-zoom, built into this page:\n\n" + std::string(side_by_side_file("LICENSE")) + "*/\n" +
         std::string(side_by_side_file("svg-pan-zoom.min.js"));
}

}  // namespace

std::string script_safe_json(std::string_view json) {
  std::string safe;
  safe.reserve(json.size());
  for (const char c : json) {
    if (c == '<') {
      safe += "\\u003c";
    } else {
      safe += c;
    }
  }
  return safe;
}

std::string side_by_side_page(const side_by_side& page) {
  // The policy admits inline styles and scripts and images from data URLs, and refuses other
  // sources. Anything added to the page must therefore be embedded too.
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
      "script-src 'unsafe-inline'; img-src data:\">\n<title>";
  html += html_label_text(page.title);
  html += "</title>\n<style>\n" + std::string(side_by_side_file("side_by_side.css")) + "</style>\n</head>\n<body>\n";
  html += "<header>\n<h1>" + html_label_text(page.title) + "</h1>\n" + legend(page.legend) + std::string(CONTROLS) +
          "</header>\n";
  html += "<main>\n" + pane("old-pane", page.left_caption, page.left_svg) +
          pane("new-pane", page.right_caption, page.right_svg) + "</main>\n";
  html += "<aside id=\"instructions\"></aside>\n";
  // Inline scripts run in the order they stand in, so the data and the library come before the
  // page's own script, which can then use both as soon as it starts.
  html += "<script type=\"application/json\" id=\"page-data\">" + script_safe_json(page.data_json) + "</script>\n";
  html += "<script>\n" + pan_zoom_script() + "\n</script>\n";
  html += "<script>\n" + std::string(side_by_side_file("side_by_side.js")) + "</script>\n</body>\n</html>\n";
  return html;
}

}  // namespace viewer
