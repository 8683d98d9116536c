// The graph browser's page: the function list and one function's graph,
// each view at a URL of its own. Everything comes from the server that
// served this script; nothing is fetched from anywhere else.
"use strict";

const ROW_HEIGHT = 24;
const ANSWER_NAMES = ["edge", "layout", "finetune", "strip", "downfactor", "xlspace", "xspace"];
const SVG_NS = "http://www.w3.org/2000/svg";

const state = {
  list: null,          // the function list as the server sent it
  byName: new Map(),   // function name -> start
  shown: [],           // the rows the filter lets through, in the chosen order
  sort: { key: "start", descending: false },
  current: -1,         // the row chosen with the keys, in `shown`; -1 for none
  demangle: localStorage.getItem("qtrell.demangle") === "yes",
  view: 0,             // counts views, so that an answer for an old one is dropped
  panZoom: null,
  found: [],           // the blocks the graph search marked, and the one shown
  foundAt: -1,
};

const $ = (id) => document.getElementById(id);

function element(tag, attributes = {}, ...children) {
  const made = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) made.setAttribute(name, value);
  for (const child of children) made.append(child);
  return made;
}

// The name a function is shown by: its demangled form when asked for and it has one.
function shownName(name, demangled) {
  return state.demangle && demangled ? demangled : name;
}

function functionLink(entry) {
  return element("a", { href: "/function/" + entry.start, "data-nav": "" },
                 shownName(entry.name, entry.demangled) || entry.start);
}

// ---- navigation -------------------------------------------------------

function navigate(url) {
  history.pushState(null, "", url);
  route();
}

document.addEventListener("click", (event) => {
  const link = event.target.closest("a[data-nav]");
  if (!link || event.button !== 0 || event.ctrlKey || event.metaKey || event.shiftKey) return;
  event.preventDefault();
  navigate(link.getAttribute("href"));
});
window.addEventListener("popstate", route);

// Aborted when the view changes: the server then stops a layout nobody waits for.
let viewAbort = new AbortController();

function route() {
  state.view += 1;
  viewAbort.abort();
  viewAbort = new AbortController();
  const match = location.pathname.match(/^\/function\/([0-9a-fA-F]{1,8})$/);
  $("list-view").hidden = !!match;
  $("function-view").hidden = !match;
  if (match) showFunction(match[1].toLowerCase(), new URLSearchParams(location.search));
  else showList();
}

async function fetchJson(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error((await response.text()).trim());
  return response.json();
}

async function loadList() {
  state.list = await fetchJson("/api/functions");
  state.byName = new Map();
  for (const row of state.list.functions) if (!state.byName.has(row[2])) state.byName.set(row[2], row[0]);
  $("binary").textContent = state.list.binary;
}

// The list, fetched once whichever view asks first: a function's page waits
// for it before it links its labels to the functions they call.
let listLoading = null;
function listReady() {
  if (!listLoading) listLoading = loadList().catch((failure) => { listLoading = null; throw failure; });
  return listLoading;
}

// ---- the function list ------------------------------------------------

const COLUMNS = { start: 0, end: 1, name: 2, size: 4, blocks: 5, instructions: 6 };

async function showList() {
  const view = state.view;
  await listReady();
  if (view !== state.view) return;
  document.title = "qtrell: " + state.list.binary;
  applyFilter();
  watchProgress();
  $("filter").focus();
}

function applyFilter() {
  const wanted = $("filter").value.trim().toLowerCase();
  const address = wanted.replace(/^0x/, "");
  const rows = state.list.functions;
  state.shown = wanted === ""
    ? rows.slice()
    : rows.filter((row) => row[0].includes(address) || row[2].toLowerCase().includes(wanted) ||
                           row[3].toLowerCase().includes(wanted));
  state.current = -1;
  const column = COLUMNS[state.sort.key];
  const sign = state.sort.descending ? -1 : 1;
  state.shown.sort((a, b) => {
    const x = a[column], y = b[column];
    if (x === y) return a[0] < b[0] ? -1 : 1;
    if (x === null) return 1;
    if (y === null) return -1;
    return (x < y ? -1 : 1) * sign;
  });
  for (const button of document.querySelectorAll("#list-head button")) {
    button.setAttribute("aria-sort", button.dataset.sort === state.sort.key
      ? (state.sort.descending ? "descending" : "ascending") : "none");
  }
  $("count").textContent = state.shown.length + " of " + rows.length + " functions";
  $("rows-spacer").style.height = state.shown.length * ROW_HEIGHT + "px";
  $("rows").scrollTop = 0;
  renderRows();
}

// Only the rows in sight exist, so that tens of thousands stay quick. The
// focus stays in the list while its rows are made anew.
function renderRows() {
  const scroller = $("rows");
  const first = Math.max(0, Math.floor(scroller.scrollTop / ROW_HEIGHT) - 10);
  const last = Math.min(state.shown.length, first + Math.ceil(scroller.clientHeight / ROW_HEIGHT) + 20);
  const hadFocus = scroller.contains(document.activeElement) && document.activeElement !== scroller;
  for (const old of scroller.querySelectorAll(".row")) old.remove();
  if (hadFocus) scroller.focus({ preventScroll: true });
  const fragment = document.createDocumentFragment();
  for (let i = first; i < last; i++) {
    const [start, end, name, demangled, size, blocks, instructions] = state.shown[i];
    const shown = shownName(name, demangled);
    const link = element("a", { href: "/function/" + start, "data-nav": "", tabindex: "-1", title: shown }, shown);
    const nameCell = element("span", { class: "name" }, link);
    if (demangled) nameCell.append(element("span", { class: "other-name" }, shown === name ? demangled : name));
    const chosen = i === state.current;
    const row = element("div", { class: chosen ? "row current" : "row", role: "option", "aria-selected": String(chosen),
                                 style: "top:" + i * ROW_HEIGHT + "px" },
      element("span", {}, start), element("span", {}, end), nameCell,
      element("span", { class: "number" }, String(size)),
      element("span", { class: "number" }, blocks === null ? "" : String(blocks)),
      element("span", { class: "number" }, instructions === null ? "" : String(instructions)));
    fragment.append(row);
  }
  scroller.append(fragment);
}

$("rows").addEventListener("scroll", () => requestAnimationFrame(renderRows));
window.addEventListener("resize", () => { if (!$("list-view").hidden) renderRows(); });
$("filter").addEventListener("input", applyFilter);

// The row Enter opens: the one chosen with the keys, else the function of
// exactly that name or address, else the first shown.
function rowToOpen() {
  if (state.current >= 0 && state.current < state.shown.length) return state.shown[state.current];
  const wanted = $("filter").value.trim();
  const lower = wanted.toLowerCase();
  const address = lower.replace(/^0x/, "").padStart(8, "0");
  return state.shown.find((row) => row[2] === wanted || row[3] === wanted) ||
         state.shown.find((row) => row[2].toLowerCase() === lower || row[3].toLowerCase() === lower) ||
         state.shown.find((row) => row[0] === address) || state.shown[0];
}

// Chooses row `index` (kept within the list) and scrolls it into sight.
function chooseRow(index) {
  if (state.shown.length === 0) return;
  state.current = Math.min(Math.max(index, 0), state.shown.length - 1);
  const scroller = $("rows");
  const top = state.current * ROW_HEIGHT;
  if (top < scroller.scrollTop) scroller.scrollTop = top;
  else if (top + ROW_HEIGHT > scroller.scrollTop + scroller.clientHeight) scroller.scrollTop = top + ROW_HEIGHT - scroller.clientHeight;
  renderRows();
}

function listKeys(event, inFilter) {
  const page = Math.max(1, Math.floor($("rows").clientHeight / ROW_HEIGHT) - 1);
  const moves = { ArrowDown: 1, ArrowUp: -1, PageDown: page, PageUp: -page };
  if (!inFilter) Object.assign(moves, { Home: -Infinity, End: Infinity });
  if (event.key === "Enter") {
    const row = rowToOpen();
    if (row) { event.preventDefault(); navigate("/function/" + row[0]); }
  } else if (event.key in moves) {
    event.preventDefault();
    const step = moves[event.key];
    const from = state.current < 0 ? (step > 0 ? -1 : state.shown.length) : state.current;
    chooseRow(Number.isFinite(step) ? from + step : (step > 0 ? state.shown.length - 1 : 0));
  }
}
$("filter").addEventListener("keydown", (event) => listKeys(event, true));
$("rows").addEventListener("keydown", (event) => listKeys(event, false));
$("demangle").checked = state.demangle;
$("demangle").addEventListener("change", () => {
  state.demangle = $("demangle").checked;
  localStorage.setItem("qtrell.demangle", state.demangle ? "yes" : "no");
  renderRows();
});
for (const button of document.querySelectorAll("#list-head button")) {
  button.addEventListener("click", () => {
    const key = button.dataset.sort;
    state.sort = { key, descending: state.sort.key === key ? !state.sort.descending : false };
    applyFilter();
  });
}

// While the callers and fingerprints are gathered, the header says how far.
let progressTimer = null;
function watchProgress() {
  if (progressTimer) return;
  const tick = async () => {
    const progress = await fetchJson("/api/progress").catch(() => null);
    if (!progress) { progressTimer = null; return; }
    const done = progress.surveyed === progress.total;
    $("progress").textContent = done ? "" : "analysing functions: " + progress.surveyed + " of " + progress.total;
    if (done) {
      progressTimer = null;
      if (state.list && state.list.surveyed !== state.list.total) {
        await loadList();
        if (!$("list-view").hidden) applyFilter();
      }
      return;
    }
    progressTimer = setTimeout(tick, 1000);
  };
  progressTimer = setTimeout(tick, 0);
}

// ---- one function -----------------------------------------------------

function answerQuery(params) {
  const kept = new URLSearchParams();
  for (const name of [...ANSWER_NAMES, "force"]) if (params.get(name)) kept.set(name, params.get(name));
  const text = kept.toString();
  return text ? "?" + text : "";
}

function showNotice(text, failure, ...extra) {
  const notice = element("div", { class: failure ? "notice failure" : "notice" }, element("p", {}, text), ...extra);
  $("canvas").replaceChildren(notice);
}

function showWaiting(text) {
  $("canvas").replaceChildren(element("div", { class: "waiting", role: "status" }, element("div", { class: "spinner" }), text));
}

async function showFunction(start, params) {
  const view = state.view;
  const query = answerQuery(params);
  for (const name of ANSWER_NAMES) $("answers").elements[name].value = params.get(name) || "";
  $("function-title").textContent = start;
  $("function-title").removeAttribute("title");
  state.panZoom = null;
  state.found = [];
  $("search-status").textContent = "";
  showWaiting("Running the plug-in…");
  $("details").replaceChildren();
  const list = listReady().catch(() => null);  // the labels' links need it
  watchProgress();

  let info;
  try {
    info = await fetchJson("/api/function/" + start + query);
  } catch (failure) {
    if (view === state.view) showNotice(failure.message, true);
    return;
  }
  if (view !== state.view) return;
  const heading = shownName(info.name, info.demangled) + " at " + info.start;
  $("function-title").textContent = heading;
  $("function-title").setAttribute("title", heading);
  document.title = heading;
  showDetails(info, query);
  const graph = info.graph;
  const stem = info.start + "-" + info.name.replace(/[^A-Za-z0-9_.-]/g, "_").slice(0, 100);
  for (const kind of ["gdl", "svg", "png"]) {
    $("download-" + kind).href = "/graph/" + info.start + "." + kind + query;
    $("download-" + kind).setAttribute("download", stem + "." + kind);
  }
  if (graph.outcome !== "shown") {
    showNotice(graph.message || "The plug-in drew no graph.", graph.outcome === "failed");
    return;
  }
  if (graph.too_large) {
    const forced = new URLSearchParams(params);
    forced.set("force", "yes");
    const button = element("button", { type: "button", id: "lay-out-anyway" }, "Lay it out anyway");
    button.addEventListener("click", () => navigate(location.pathname + answerQuery(forced)));
    showNotice("This graph has " + graph.blocks + " blocks, more than the " + info.max_blocks +
               " a picture is laid out for without asking: Graphviz may take minutes.", false, button);
    return;
  }
  showWaiting("Laying out " + graph.blocks + " blocks…");
  let response, body;
  try {
    response = await fetch("/graph/" + info.start + ".svg" + query, { signal: viewAbort.signal });
    body = await response.text();
  } catch (failure) {
    if (view === state.view) showNotice("The picture could not be fetched: " + failure.message, true);
    return;
  }
  await list;
  if (view !== state.view) return;
  if (!response.ok) {
    showNotice("The graph could not be laid out: " + body.trim(), true);
    return;
  }
  showSvg(body, info);
}

function showDetails(info, query) {
  const details = $("details");
  const facts = element("ul", {},
    element("li", {}, "start " + info.start + ", end " + info.end + ", " + info.size + " bytes"));
  if (info.demangled) facts.append(element("li", {}, info.demangled));
  if (info.graph.outcome === "shown") facts.append(element("li", {}, info.graph.blocks + " blocks, " + info.graph.edges + " edges"));
  details.append(element("h2", {}, "Function"), facts);

  details.append(element("h2", {}, "Fingerprints"));
  if (info.fingerprint) {
    details.append(element("ul", {},
      element("li", {}, "code CRC ", element("code", { id: "code-crc" }, info.fingerprint.code_crc)),
      element("li", {}, "text digest ", element("code", { id: "text-digest" }, info.fingerprint.text_digest))));
    const same = info.fingerprint.same_digest;
    details.append(element("h2", {}, "Same text digest" + (info.callers_complete ? "" : " (so far)")));
    details.append(same.length ? element("ul", { id: "same-digest" }, ...same.map((f) => element("li", {}, functionLink(f))))
                               : element("p", { class: "quiet" }, "none"));
  } else {
    details.append(element("p", { class: "quiet" }, "not known (the analysis ran out of memory)"));
  }

  if (info.index_matches) showIndexMatches(details, info.index_matches);

  details.append(element("h2", {}, "Callers"));
  if (!info.callers_complete) {
    details.append(element("p", { class: "quiet" }, "gathering: " + info.surveyed + " of " + info.total + " functions analysed"));
    const view = state.view;
    setTimeout(async () => {
      if (view !== state.view) return;
      const again = await fetchJson("/api/function/" + info.start + query).catch(() => null);
      if (again && view === state.view) { details.replaceChildren(); showDetails(again, query); }
    }, 1000);
    return;
  }
  const callers = info.callers;
  details.append(callers.length ? element("ul", { id: "callers" }, ...callers.map((f) => element("li", {}, functionLink(f))))
                                : element("p", { class: "quiet" }, "none"));
}

// The function's matches in the index the server was given: those in this
// very file link to their page; the others name their file.
function showIndexMatches(details, matches) {
  details.append(element("h2", {}, "In the index"));
  if (!matches.length) {
    details.append(element("p", { class: "quiet" }, "none"));
    return;
  }
  details.append(element("ul", { id: "index-matches" }, ...matches.map((m) => {
    const place = m.here ? functionLink(m) : element("span", {}, (m.name || m.start) + " in " + m.file);
    return element("li", { class: m.here ? "here" : "elsewhere" },
                   m.kind + " " + m.similarity.toFixed(2) + " ", place);
  })));
}

// The picture goes in as SVG elements (never as script): Graphviz wrote it
// from the graph, whose label text it escaped.
function showSvg(text, info) {
  const parsed = new DOMParser().parseFromString(text, "image/svg+xml");
  const svg = parsed.documentElement;
  if (svg.nodeName !== "svg") {
    showNotice("The picture could not be read.", true);
    return;
  }
  for (const script of svg.querySelectorAll("script, foreignObject")) script.remove();
  const imported = document.importNode(svg, true);
  imported.removeAttribute("width");
  imported.removeAttribute("height");
  imported.setAttribute("preserveAspectRatio", "xMidYMid meet");
  $("canvas").replaceChildren(imported);
  linkLabels(imported, info);
  state.panZoom = new PanZoom($("canvas"), imported);
  $("canvas").focus({ preventScroll: true });  // the keys pan and zoom at once
  state.entryTitle = info.start;
  if (location.hash.startsWith("#block-")) {
    centreBlock(location.hash.slice(7));
  } else if (state.panZoom.scale() < 0.4) {
    // A graph too large to read whole opens at its entry block instead.
    const entry = nodeTitled(imported, info.start);
    if (entry) state.panZoom.centreOn(entry);
  }
}

function nodeTitled(svg, title) {
  for (const node of svg.querySelectorAll("g.node")) {
    const own = node.querySelector("title");
    if (own && own.textContent === title) return node;
  }
  return null;
}

// Call targets that are functions lead to their graphs; branch targets
// (loc_XXXX) to their blocks in this one.
function linkLabels(svg, info) {
  for (const text of svg.querySelectorAll("g.node text")) {
    const word = text.textContent.trim();
    const callee = state.byName.get(word);
    if (callee) {
      text.classList.add("call-link");
      text.setAttribute("data-function", callee);
      text.addEventListener("click", (event) => { event.preventDefault(); navigate("/function/" + callee + answerQuery(new URLSearchParams(location.search))); });
      continue;
    }
    const branch = word.match(/^loc_([0-9a-fA-F]{1,8})$/);
    if (branch) {
      const title = branch[1].toLowerCase().padStart(8, "0");
      if (!nodeTitled(svg, title)) continue;
      text.classList.add("branch-link");
      text.setAttribute("data-block", title);
      text.addEventListener("click", (event) => {
        event.preventDefault();
        history.pushState(null, "", location.pathname + location.search + "#block-" + title);
        centreBlock(title);
      });
    }
  }
}

function centreBlock(title) {
  const svg = $("canvas").querySelector("svg");
  if (!svg || !state.panZoom) return;
  const node = nodeTitled(svg, title);
  if (!node) return;
  for (const old of svg.querySelectorAll("g.node.highlight")) old.classList.remove("highlight");
  node.classList.add("highlight");
  state.panZoom.centreOn(node);
}

window.addEventListener("hashchange", () => {
  if (location.hash.startsWith("#block-")) centreBlock(location.hash.slice(7));
});

// ---- pan and zoom -----------------------------------------------------

// Pans and zooms by moving the SVG's viewBox: drag to pan, the wheel (or a
// trackpad's pinch) to zoom about the pointer, keys + - 0 and the arrows.
class PanZoom {
  constructor(container, svg) {
    this.svg = svg;
    const box = svg.viewBox.baseVal;
    this.full = { x: box.x, y: box.y, width: box.width, height: box.height };
    this.box = { ...this.full };
    this.apply();
    container.onwheel = (event) => {
      event.preventDefault();
      if (event.ctrlKey || Math.abs(event.deltaY) >= Math.abs(event.deltaX)) {
        this.zoom(Math.exp(event.deltaY * (event.ctrlKey ? 0.01 : 0.002)), this.point(event));
      } else {
        this.panBy(event.deltaX, 0);
      }
    };
    container.onmousedown = (event) => {
      // A block's text is selected, to be copied, instead of dragged.
      if (event.button !== 0 || event.target.closest("g.node text")) return;
      const from = { x: event.clientX, y: event.clientY };
      container.classList.add("dragging");
      const move = (moved) => {
        this.panBy(from.x - moved.clientX, from.y - moved.clientY);
        from.x = moved.clientX;
        from.y = moved.clientY;
      };
      const up = () => {
        container.classList.remove("dragging");
        window.removeEventListener("mousemove", move);
        window.removeEventListener("mouseup", up);
      };
      window.addEventListener("mousemove", move);
      window.addEventListener("mouseup", up);
    };
    container.onkeydown = (event) => {
      const step = 60;
      const actions = {
        "+": () => this.zoom(1 / 1.25), "=": () => this.zoom(1 / 1.25), "-": () => this.zoom(1.25),
        "0": () => this.fit(), Home: () => centreBlock(state.entryTitle), "/": () => $("graph-search").focus(),
        ArrowLeft: () => this.panBy(-step, 0), ArrowRight: () => this.panBy(step, 0),
        ArrowUp: () => this.panBy(0, -step), ArrowDown: () => this.panBy(0, step),
      };
      if (actions[event.key]) { event.preventDefault(); actions[event.key](); }
    };
  }

  apply() {
    const { x, y, width, height } = this.box;
    this.svg.setAttribute("viewBox", `${x} ${y} ${width} ${height}`);
  }

  // Screen pixels per viewBox unit (the SVG keeps its aspect ratio).
  scale() {
    const rect = this.svg.getBoundingClientRect();
    return Math.min(rect.width / this.box.width, rect.height / this.box.height) || 1;
  }

  point(event) {
    const matrix = this.svg.getScreenCTM();
    if (!matrix) return null;
    const p = new DOMPoint(event.clientX, event.clientY).matrixTransform(matrix.inverse());
    return { x: p.x, y: p.y };
  }

  zoom(factor, about) {
    const centre = about || { x: this.box.x + this.box.width / 2, y: this.box.y + this.box.height / 2 };
    const width = Math.min(Math.max(this.box.width * factor, 20), this.full.width * 20);
    const actual = width / this.box.width;
    this.box = {
      x: centre.x - (centre.x - this.box.x) * actual, y: centre.y - (centre.y - this.box.y) * actual,
      width, height: this.box.height * actual,
    };
    this.apply();
  }

  panBy(dx, dy) {
    const scale = this.scale();
    this.box.x += dx / scale;
    this.box.y += dy / scale;
    this.apply();
  }

  fit() {
    this.box = { ...this.full };
    this.apply();
  }

  // Shows `node` at its own size in the middle of the view.
  centreOn(node) {
    const bounds = node.getBBox();
    const toRoot = this.svg.getScreenCTM().inverse().multiply(node.getScreenCTM());
    const centre = new DOMPoint(bounds.x + bounds.width / 2, bounds.y + bounds.height / 2).matrixTransform(toRoot);
    const rect = this.svg.getBoundingClientRect();
    const width = Math.max(rect.width, bounds.width * 1.2, 20);
    const height = width * (rect.height / rect.width || 1);
    this.box = { x: centre.x - width / 2, y: centre.y - height / 2, width, height };
    this.apply();
  }
}

// ---- search in the graph ---------------------------------------------

// An address (0x401701, or hexadecimal digits with a digit among them)
// goes to the block that holds it; other text marks the blocks whose text
// holds it, and each Enter goes to the next.
function searchGraph(text, again) {
  const svg = $("canvas").querySelector("svg");
  if (!svg || !state.panZoom) return;
  for (const old of svg.querySelectorAll("g.node.found")) old.classList.remove("found");
  const wanted = text.trim();
  const status = $("search-status");
  if (wanted === "") { state.found = []; status.textContent = ""; return; }
  const blocks = [...svg.querySelectorAll("g.node")].map((node) => {
    const own = node.querySelector("title");
    return { node, title: own ? own.textContent : "" };
  });
  const address = wanted.match(/^0x([0-9a-f]{1,8})$/i) || (/\d/.test(wanted) && wanted.match(/^([0-9a-f]{1,8})$/i));
  if (address) {
    const target = parseInt(address[1], 16);
    let best = null;
    for (const block of blocks) {
      if (!/^[0-9a-f]{8}$/.test(block.title)) continue;
      const start = parseInt(block.title, 16);
      if (start <= target && (!best || start > parseInt(best.title, 16))) best = block;
    }
    if (!best) { status.textContent = "no block at " + wanted; return; }
    centreBlock(best.title);
    status.textContent = "block " + best.title;
    return;
  }
  const lower = wanted.toLowerCase();
  if (!again || state.found.length === 0) {
    state.found = blocks.filter((block) => block.node.textContent.toLowerCase().includes(lower)).map((block) => block.title);
    state.foundAt = -1;
  }
  if (state.found.length === 0) { status.textContent = "not found"; return; }
  for (const block of blocks) if (state.found.includes(block.title)) block.node.classList.add("found");
  state.foundAt = (state.foundAt + 1) % state.found.length;
  const shown = nodeTitled(svg, state.found[state.foundAt]);
  if (shown) state.panZoom.centreOn(shown);
  status.textContent = (state.foundAt + 1) + " of " + state.found.length;
}

$("graph-search").addEventListener("input", () => { state.found = []; });
$("graph-search").addEventListener("keydown", (event) => {
  if (event.key === "Enter") { event.preventDefault(); searchGraph($("graph-search").value, true); }
  if (event.key === "Escape") { $("graph-search").value = ""; searchGraph("", false); $("canvas").focus(); }
});

$("fit").addEventListener("click", () => state.panZoom && state.panZoom.fit());
$("entry").addEventListener("click", () => centreBlock(state.entryTitle));

// A changed answer is a new view: the plug-in runs again with it.
$("answers").addEventListener("change", () => {
  const params = new URLSearchParams();
  for (const name of ANSWER_NAMES) {
    const value = $("answers").elements[name].value.trim();
    if (value !== "") params.set(name, value);
  }
  const text = params.toString();
  navigate(location.pathname + (text ? "?" + text : ""));
});
$("answers").addEventListener("submit", (event) => event.preventDefault());

route();
