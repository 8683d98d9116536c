/*
 * Assembles one HTML page from fixed markup, the title, the SVG and a script. The script wraps the
 * picture's first group in a new group and transforms only that wrapper, so the transform Graphviz
 * put on the inner group stays intact. It looks its elements up as soon as it runs, so it has to
 * follow the SVG in the page.
 */
#include "viewer/html_page.h"

#include "viewer/text_escaping.h"

namespace viewer {
namespace {

// Drag to pan, the wheel to zoom about the pointer; keys: arrows pan, + and
// - zoom, 0 fits the picture to the window.
constexpr std::string_view SCRIPT = R"JS(
(function () {
  var view = document.getElementById("view");
  var svg = view.querySelector("svg");
  if (!svg) return;
  svg.removeAttribute("width");
  svg.removeAttribute("height");
  var scene = svg.querySelector("g");
  var scale = 1, x = 0, y = 0, dragging = null;
  function apply() { scene.setAttribute("transform", "translate(" + x + " " + y + ") scale(" + scale + ")"); }
  scene = (function () {
    var wrapper = document.createElementNS("http://www.w3.org/2000/svg", "g");
    scene.parentNode.insertBefore(wrapper, scene);
    wrapper.appendChild(scene);
    return wrapper;
  })();
  function zoom(factor, cx, cy) {
    var next = Math.min(Math.max(scale * factor, 0.02), 50);
    factor = next / scale;
    x = cx - (cx - x) * factor;
    y = cy - (cy - y) * factor;
    scale = next;
    apply();
  }
  function fit() { scale = 1; x = 0; y = 0; apply(); }
  // The pointer in the picture's own coordinates (the viewBox's).
  function point(event) {
    var p = svg.createSVGPoint();
    p.x = event.clientX;
    p.y = event.clientY;
    return p.matrixTransform(svg.getScreenCTM().inverse());
  }
  svg.addEventListener("wheel", function (event) {
    event.preventDefault();
    var p = point(event);
    zoom(event.deltaY < 0 ? 1.2 : 1 / 1.2, p.x, p.y);
  }, { passive: false });
  svg.addEventListener("mousedown", function (event) { dragging = point(event); });
  window.addEventListener("mouseup", function () { dragging = null; });
  window.addEventListener("mousemove", function (event) {
    if (!dragging) return;
    var p = point(event);
    x += p.x - dragging.x;
    y += p.y - dragging.y;
    dragging = p;
    apply();
  });
  window.addEventListener("keydown", function (event) {
    var vb = svg.viewBox.baseVal, step = (vb ? vb.width : 500) / 20;
    var cx = vb ? vb.width / 2 : 0, cy = vb ? vb.height / 2 : 0;
    switch (event.key) {
      case "+": case "=": zoom(1.2, cx, cy); break;
      case "-": case "_": zoom(1 / 1.2, cx, cy); break;
      case "0": fit(); break;
      case "ArrowLeft": x += step; apply(); break;
      case "ArrowRight": x -= step; apply(); break;
      case "ArrowUp": y += step; apply(); break;
      case "ArrowDown": y -= step; apply(); break;
      default: return;
    }
    event.preventDefault();
  });
  fit();
})();
)JS";

}  // namespace

// Returns a view into the caller's text, which must outlive it. Text without "<svg" comes back
// whole.
std::string_view svg_element(std::string_view svg) {
  const std::size_t start = svg.find("<svg");
  return start == std::string_view::npos ? svg : svg.substr(start);
}

std::string html_page(std::string_view svg, std::string_view title) {
  // The policy forbids every load by default. The 'unsafe-inline' entries are needed for the
  // page's own script and style, which would otherwise be ignored.
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src 'unsafe-inline'; "
      "style-src 'unsafe-inline'; img-src data:\">\n<title>";
  // The title lands between tags as text and so goes through html_label_text, while the SVG below
  // is inserted as markup.
  page += html_label_text(title);
  page +=
      "</title>\n<style>\n"
      "html, body { margin: 0; height: 100%; overflow: hidden; background: #fff; }\n"
      "#view { width: 100vw; height: 100vh; cursor: grab; }\n"
      "#view svg { width: 100%; height: 100%; }\n"
      "#help { position: fixed; right: 8px; bottom: 6px; font: 12px 'DejaVu Sans Mono', monospace; color: #666; }\n"
      "</style>\n</head>\n<body>\n<div id=\"view\">\n";
  page += svg_element(svg);
  page +=
      "</div>\n<div id=\"help\">drag or arrow keys: pan \u00b7 wheel or +/-: zoom \u00b7 0: fit</div>\n<script>";
  // Zooming keeps the point under the pointer in place. From scale 1 and x 0, a factor of 1.2
  // about 100 gives x = 100 - 100 * 1.2 = -20, and the scene's point 100 is drawn at 100 * 1.2 -
  // 20 = 100 again. The scale is held between 0.02 and 50, and the factor is recomputed after that
  // limit, so the picture does not drift once a limit is reached.
  page += SCRIPT;
  page += "</script>\n</body>\n</html>\n";
  return page;
}

}  // namespace viewer
