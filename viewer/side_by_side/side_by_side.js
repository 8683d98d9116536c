// The side-by-side page of `qtrell diff --view`: both pictures fitted to
// their panes, panned and zoomed in step; n and p (and the buttons) go to
// the next and previous change; a block under the pointer lights up its
// partner; a click on a block shows its instructions against its
// partner's, registers renamed told apart from instructions changed.
(function () {
  "use strict";

  const data = JSON.parse(document.getElementById("page-data").textContent);
  // Screen pixels per picture unit under which a block's text is too small
  // to read: the page zooms in to this when it goes to a change.
  const READABLE_ZOOM = 1;
  const REGISTER = new RegExp(
    "\\b(?:[re]?[abcd]x|[abcd][lh]|[re]?(?:si|di|bp|sp)|(?:si|di|bp|sp)l|r(?:[89]|1[0-5])[dwb]?" +
      "|[xyz]mm(?:[12]?[0-9]|3[01])|mm[0-7]|st(?:\\([0-7]\\))?|[cdefgs]s|[re]?ip|k[0-7]|cr[0-8]|dr[0-7])\\b",
    "g");

  // ---- the two sides -------------------------------------------------------

  function makeSide(name) {
    const pane = document.getElementById(name + "-pane");
    const svg = pane.querySelector("svg");
    const nodes = new Map();
    for (const node of svg.querySelectorAll("g.node")) {
      const title = node.querySelector("title");
      if (title) nodes.set(title.textContent.trim(), node);
    }
    const blocks = data[name].blocks.map((block, index) => ({ ...block, index, node: nodes.get(block.id) }));
    return { name, pane, svg, blocks, byId: new Map(blocks.map((b) => [b.id, b])), panZoom: null, last: null };
  }

  const sides = { old: makeSide("old"), new: makeSide("new") };
  const other = (side) => (side === sides.old ? sides.new : sides.old);

  // ---- instructions compared, registers aside ------------------------------

  const withoutRegisters = (masked) => masked.replace(REGISTER, "%");
  const registersOf = (text) => text.match(REGISTER) || [];

  // The longest common subsequence of two lists by a key: the pairs of
  // indices, in order.
  function commonPairs(a, b, key) {
    const ka = a.map(key), kb = b.map(key);
    const table = Array.from({ length: a.length + 1 }, () => new Array(b.length + 1).fill(0));
    for (let i = a.length - 1; i >= 0; i--) {
      for (let j = b.length - 1; j >= 0; j--) {
        table[i][j] = ka[i] === kb[j] ? table[i + 1][j + 1] + 1 : Math.max(table[i + 1][j], table[i][j + 1]);
      }
    }
    const pairs = [];
    for (let i = 0, j = 0; i < a.length && j < b.length;) {
      if (ka[i] === kb[j]) pairs.push([i++, j++]);
      else if (table[i + 1][j] >= table[i][j + 1]) i++;
      else j++;
    }
    return pairs;
  }

  const registerFree = (line) => withoutRegisters(line[1]);

  // Rows of the instruction diff: "same" (the same text), "renamed" (the
  // same but for its registers), "removed" (only in OLD), "added" (only in
  // NEW); and the renaming the "renamed" and "same" rows show.
  function instructionDiff(oldLines, newLines) {
    const rows = [];
    const renamed = new Set();
    let i = 0, j = 0;
    const flush = (untilOld, untilNew) => {
      while (i < untilOld) rows.push({ kind: "removed", old: oldLines[i++][0], new: "" });
      while (j < untilNew) rows.push({ kind: "added", old: "", new: newLines[j++][0] });
    };
    for (const [o, n] of commonPairs(oldLines, newLines, registerFree)) {
      flush(o, n);
      const [oldText, oldMasked] = oldLines[i++], [newText, newMasked] = newLines[j++];
      const from = registersOf(oldMasked), to = registersOf(newMasked);
      from.forEach((register, k) => {
        if (register !== to[k]) renamed.add(register + " \u2192 " + to[k]);
      });
      rows.push({ kind: oldMasked === newMasked ? "same" : "renamed", old: oldText, new: newText });
    }
    flush(oldLines.length, newLines.length);
    return { rows, renaming: [...renamed] };
  }

  // ---- which block goes with which -----------------------------------------

  // The instructions of a block, registers aside, as a multiset.
  function instructionCounts(block) {
    const counts = new Map();
    for (const line of block.lines) counts.set(registerFree(line), (counts.get(registerFree(line)) || 0) + 1);
    return counts;
  }

  function sharedInstructions(a, b) {
    let shared = 0;
    for (const [key, count] of a) shared += Math.min(count, b.get(key) || 0);
    return shared;
  }

  // An unchanged block's partner has its text. A changed block is compared
  // with the added block of the other side that shares most of its
  // instructions once registers are set aside (as multisets: quick enough
  // for thousands of blocks), each added block taken once, the changed
  // blocks in their order.
  function pairChangedBlocks() {
    const free = sides.new.blocks.filter((b) => b.change === "added");
    const counts = new Map(free.map((b) => [b, instructionCounts(b)]));
    for (const block of sides.old.blocks) {
      if (block.change !== "changed") continue;
      const mine = instructionCounts(block);
      let best = null, bestScore = 0;
      for (const candidate of free) {
        const score = sharedInstructions(mine, counts.get(candidate));
        if (score > bestScore) { best = candidate; bestScore = score; }
      }
      if (!best) continue;
      free.splice(free.indexOf(best), 1);
      block.counterpart = best.id;
      best.counterpart = block.id;
    }
  }

  const partnerOf = (block) => block.partner || block.counterpart || null;

  // The changes in the order of OLD's blocks; an added block without a
  // counterpart comes after the change or block its NEW predecessor goes with.
  function changeStops() {
    const stops = [];
    for (const block of sides.old.blocks) {
      if (block.change === "changed") stops.push({ old: block.id, new: block.counterpart || null, at: block.index });
    }
    let at = -1;
    for (const block of sides.new.blocks) {
      const partner = partnerOf(block);
      if (partner) at = sides.old.byId.get(partner).index;
      else if (block.change === "added") stops.push({ old: null, new: block.id, at: at + 0.5 });
    }
    return stops.sort((a, b) => a.at - b.at);
  }

  // ---- pan and zoom in step ------------------------------------------------

  let steering = false;  // one side is being moved to follow the other

  const stateOf = (side) => ({ zoom: side.panZoom.getSizes().realZoom, ...side.panZoom.getPan() });

  // The other side makes the same move on the screen: scaled by as much about
  // the same point of its pane, then shifted by as much.
  function follow(side) {
    if (steering) return;
    const now = stateOf(side), before = side.last;
    side.last = now;
    const follower = other(side);
    if (!before || !follower.panZoom) return;
    const k = now.zoom / before.zoom;
    const dx = now.x - k * before.x, dy = now.y - k * before.y;
    const from = follower.last;
    steering = true;
    try {
      if (k !== 1) follower.panZoom.zoom(follower.panZoom.getZoom() * k);
      follower.panZoom.pan({ x: k * from.x + dx, y: k * from.y + dy });
    } finally {
      steering = false;
    }
    follower.last = stateOf(follower);
  }

  // A move of one side alone (fitting, going to a change), leaving the
  // other where it is.
  function alone(side, move) {
    steering = true;
    try {
      move(side.panZoom);
    } finally {
      steering = false;
    }
    side.last = stateOf(side);
  }

  function startPanZoom(side) {
    side.svg.removeAttribute("width");
    side.svg.removeAttribute("height");
    side.panZoom = svgPanZoom(side.svg, {
      fit: true, center: true, contain: false, minZoom: 0.05, maxZoom: 40,
      dblClickZoomEnabled: false, zoomScaleSensitivity: 0.25,
      onZoom: () => follow(side), onPan: () => follow(side),
    });
    side.last = stateOf(side);
  }

  function fitBoth() {
    for (const side of [sides.old, sides.new]) {
      alone(side, (panZoom) => { panZoom.resize(); panZoom.fit(); panZoom.center(); });
    }
  }

  // The middle of a block in the picture's own units, whatever pan and zoom
  // the page shows (the library draws its moves a frame later).
  function middleOf(side, node) {
    const viewport = side.svg.querySelector(".svg-pan-zoom_viewport");
    const box = node.getBBox();
    const toPicture = viewport.getCTM().inverse().multiply(node.getCTM());
    const point = side.svg.createSVGPoint();
    point.x = box.x + box.width / 2;
    point.y = box.y + box.height / 2;
    return point.matrixTransform(toPicture);
  }

  // Zooms to a readable size if smaller and puts the block in the middle of
  // its pane.
  function centreOn(side, block) {
    if (!block || !block.node) return;
    alone(side, (panZoom) => {
      const zoom = panZoom.getSizes().realZoom;
      if (zoom < READABLE_ZOOM) panZoom.zoom(panZoom.getZoom() * (READABLE_ZOOM / zoom));
      const sizes = panZoom.getSizes(), middle = middleOf(side, block.node);
      panZoom.pan({ x: sizes.width / 2 - sizes.realZoom * middle.x, y: sizes.height / 2 - sizes.realZoom * middle.y });
    });
  }

  // ---- marks, the current change and the instruction panel -----------------

  function mark(className, oldId, newId) {
    for (const node of document.querySelectorAll(".node." + className)) node.classList.remove(className);
    for (const [side, id] of [[sides.old, oldId], [sides.new, newId]]) {
      const block = id && side.byId.get(id);
      if (block && block.node) block.node.classList.add(className);
    }
  }

  function cell(className, text) {
    const td = document.createElement("td");
    td.className = className;
    td.textContent = text;
    return td;
  }

  const MARKS = { same: " ", renamed: "~", removed: "-", added: "+" };

  function showInstructions(oldId, newId) {
    const panel = document.getElementById("instructions");
    const oldBlock = oldId && sides.old.byId.get(oldId), newBlock = newId && sides.new.byId.get(newId);
    const heading = document.createElement("h3");
    heading.textContent = (oldBlock ? "OLD " + oldBlock.id : "not in OLD") + " \u2194 " +
                          (newBlock ? "NEW " + newBlock.id : "not in NEW");
    const diff = instructionDiff(oldBlock ? oldBlock.lines : [], newBlock ? newBlock.lines : []);
    const renaming = document.createElement("p");
    renaming.className = "renaming";
    renaming.textContent = diff.renaming.length ? "registers renamed: " + diff.renaming.join(", ")
                                                : "no register renamed";
    const table = document.createElement("table");
    for (const row of diff.rows) {
      const tr = document.createElement("tr");
      tr.className = row.kind;
      tr.append(cell("mark", MARKS[row.kind]), cell("text old", row.old), cell("text new", row.new));
      table.append(tr);
    }
    panel.replaceChildren(heading, renaming, table);
    panel.dataset.old = oldBlock ? oldBlock.id : "";
    panel.dataset.new = newBlock ? newBlock.id : "";
  }

  function select(oldId, newId) {
    mark("current", oldId, newId);
    showInstructions(oldId, newId);
  }

  // ---- going from change to change -----------------------------------------

  pairChangedBlocks();
  const stops = changeStops();
  let current = -1;

  function showPosition() {
    document.getElementById("position").textContent =
      stops.length === 0 ? "no change" : current < 0 ? stops.length + " changes" :
      "change " + (current + 1) + " of " + stops.length;
    document.getElementById("previous").disabled = stops.length === 0;
    document.getElementById("next").disabled = stops.length === 0;
  }

  function goTo(index, centre) {
    if (stops.length === 0) return;
    current = (index + stops.length) % stops.length;
    const stop = stops[current];
    select(stop.old, stop.new);
    if (centre) {
      centreOn(sides.old, stop.old && sides.old.byId.get(stop.old));
      centreOn(sides.new, stop.new && sides.new.byId.get(stop.new));
    }
    showPosition();
  }

  // On opening: both pictures whole, on the first change; where a picture
  // whole would be too small to read, zoomed in on that change.
  function open() {
    showPosition();  // first: the header's height settles the panes'
    startPanZoom(sides.old);
    startPanZoom(sides.new);
    if (stops.length === 0) {
      const entry = sides.old.byId.get(data.old.entry);
      if (entry) select(entry.id, partnerOf(entry));
      return;
    }
    const tooSmall = [sides.old, sides.new].some((side) => side.panZoom.getSizes().realZoom < READABLE_ZOOM);
    goTo(0, tooSmall);
  }

  // ---- events --------------------------------------------------------------

  for (const side of [sides.old, sides.new]) {
    for (const block of side.blocks) {
      if (!block.node) continue;
      const ids = () => (side === sides.old ? [block.id, partnerOf(block)] : [partnerOf(block), block.id]);
      block.node.addEventListener("mouseenter", () => mark("linked", ...ids()));
      block.node.addEventListener("mouseleave", () => mark("linked", null, null));
      block.node.addEventListener("click", () => {
        const index = stops.findIndex((stop) => stop[side.name] === block.id);
        if (index >= 0) current = index;
        select(...ids());
        showPosition();
      });
    }
  }

  document.getElementById("next").addEventListener("click", () => goTo(current + 1, true));
  document.getElementById("previous").addEventListener("click", () => goTo(current - 1, true));
  document.getElementById("fit").addEventListener("click", fitBoth);
  window.addEventListener("keydown", (event) => {
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    const actions = { n: () => goTo(current + 1, true), p: () => goTo(current - 1, true), 0: fitBoth };
    const action = actions[event.key];
    if (!action) return;
    event.preventDefault();
    action();
  });
  window.addEventListener("resize", () => {
    for (const side of [sides.old, sides.new]) alone(side, (panZoom) => panZoom.resize());
  });

  open();
})();
