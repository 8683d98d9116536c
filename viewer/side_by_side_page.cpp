/*
 * Assembles the page as one string: the head with its policy and style, the title and legend, then
 * the two panes. Titles, captions and meanings pass through html_label_text, while the pictures go
 * in as markup through svg_element. The pictures are views, so their text must live until the call
 * returns.
 */
#include "viewer/side_by_side_page.h"

#include "viewer/gdl_colors.h"
#include "viewer/html_page.h"
#include "viewer/text_escaping.h"

namespace viewer {
namespace {

// The zero min-height lets `main` shrink below the height of its pictures, so that each pane
// scrolls and the header stays in sight.
constexpr std::string_view STYLE =
    "html, body { margin: 0; height: 100%; font: 13px 'DejaVu Sans Mono', monospace; background: #fff; }\n"
    "body { display: flex; flex-direction: column; }\n"
    "header { padding: 6px 10px; border-bottom: 1px solid #ccc; }\n"
    "h1 { font-size: 15px; margin: 0 0 4px 0; }\n"
    ".swatch { display: inline-block; width: 1.2em; height: 0.9em; border: 1px solid #444; "
    "vertical-align: middle; margin: 0 4px 0 12px; }\n"
    "main { flex: 1; display: flex; min-height: 0; }\n"
    ".pane { flex: 1; overflow: auto; border-right: 1px solid #ccc; }\n"
    ".pane h2 { font-size: 13px; margin: 4px 8px; }\n";

std::string pane(std::string_view caption, std::string_view svg) {
  return "<section class=\"pane\">\n<h2>" + html_label_text(caption) + "</h2>\n" + std::string(svg_element(svg)) +
         "</section>\n";
}

}  // namespace

std::string side_by_side_page(const side_by_side& page) {
  // The policy refuses every load except images held in data: addresses. Inline styles must stay
  // allowed, as both the style sheet and the colours of the swatches are inline.
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
      "img-src data:\">\n<title>";
  html += html_label_text(page.title);
  html += "</title>\n<style>\n" + std::string(STYLE) + "</style>\n</head>\n<body>\n<header>\n<h1>";
  html += html_label_text(page.title) + "</h1>\n<div class=\"legend\">";
  for (const legend_entry& entry : page.legend) {
    // The colour needs a style attribute because it differs from entry to entry.
    html += "<span class=\"swatch\" style=\"background: " + hex(entry.fill) + "\"></span>" +
            html_label_text(entry.meaning);
  }
  html += "</div>\n</header>\n<main>\n" + pane(page.left_caption, page.left_svg) +
          pane(page.right_caption, page.right_svg) + "</main>\n</body>\n</html>\n";
  return html;
}

}  // namespace viewer
