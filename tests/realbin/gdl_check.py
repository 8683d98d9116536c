"""A reading of GDL files of our own, independent of qtrell's writer: the
header, the nodes and the edges, with what a well-formed graph of one
function must hold (unique node titles, edges between existing nodes, the
function's start as the first node)."""

import re

TOKEN = re.compile(rb'\s*(?:(?P<str>"(?:[^"\\]|\\.)*")|(?P<word>[A-Za-z_][A-Za-z_0-9]*)|'
                   rb'(?P<num>-?[0-9]+)|(?P<punct>[{}:]))', re.S)


class GdlError(Exception):
    pass


def tokens(data):
    pos = 0
    n = len(data)
    while True:
        # Comments (// to the end of the line) are skipped like blanks.
        while True:
            m = re.compile(rb"\s*//[^\n]*").match(data, pos)
            if not m or m.end() == pos:
                break
            pos = m.end()
        m = re.compile(rb"\s*").match(data, pos)
        pos = m.end()
        if pos >= n:
            return
        m = TOKEN.match(data, pos)
        if not m or m.end() == pos:
            raise GdlError("unexpected text at byte %d: %r" % (pos, data[pos:pos + 40]))
        pos = m.end()
        kind = m.lastgroup
        text = m.group(kind)
        if kind == "str":
            text = re.sub(rb"\\(.)", rb"\1", text[1:-1], flags=re.S)
        yield kind, text


def parse(data):
    """-> (graph attributes, [node attrs], [edge attrs]); each attrs a dict of bytes."""
    toks = list(tokens(data))
    i = 0

    def expect(kind, text=None):
        nonlocal i
        if i >= len(toks):
            raise GdlError("file ends where %s %r was expected" % (kind, text))
        k, t = toks[i]
        if k != kind or (text is not None and t != text):
            raise GdlError("token %d: expected %s %r, found %s %r" % (i, kind, text, k, t[:60]))
        i += 1
        return t

    def block():
        nonlocal i
        attrs = {}
        expect("punct", b"{")
        while True:
            if i < len(toks) and toks[i] == ("punct", b"}"):
                i += 1
                return attrs
            key = expect("word")
            if key == b"colorentry":  # colorentry N: R G B
                entry = int(expect("num"))
                expect("punct", b":")
                rgb = [int(expect("num")) for _ in range(3)]
                if not 0 <= entry <= 255 or not all(0 <= c <= 255 for c in rgb):
                    raise GdlError("colorentry %d: %r out of range" % (entry, rgb))
                continue
            expect("punct", b":")
            if i >= len(toks):
                raise GdlError("file ends after %r:" % key)
            k, t = toks[i]
            if k == "punct" and t == b"{":
                sub = block()
                attrs.setdefault(key, []).append(sub)
                continue
            if k == "punct":
                raise GdlError("%r: no value" % key)
            i += 1
            if key in attrs and key not in (b"node", b"edge"):
                raise GdlError("%r given twice" % key)
            attrs[key] = t

    expect("word", b"graph")
    expect("punct", b":")
    graph = block()
    if i != len(toks):
        raise GdlError("text after the graph's closing brace")
    return graph, graph.pop(b"node", []), graph.pop(b"edge", [])


def check_function_graph(data, start):
    """Returns a list of problems with the graph of the function at `start`."""
    try:
        graph, nodes, edges = parse(data)
    except GdlError as e:
        return ["not well formed: %s" % e]
    problems = []
    if not data.endswith(b"}\n"):
        problems.append("does not end with the closing brace and a line feed")
    want_title = b"graph of %08x" % start
    if graph.get(b"title") != want_title:
        problems.append("graph title %r, expected %r" % (graph.get(b"title"), want_title))
    titles = []
    for n in nodes:
        t = n.get(b"title")
        if t is None or b"label" not in n:
            problems.append("node without title or label: %r" % (sorted(n),))
            continue
        if not re.fullmatch(rb"[0-9a-f]{8}", t):
            problems.append("node title %r is no address" % t)
        titles.append(t)
    if len(set(titles)) != len(titles):
        problems.append("node titles repeat")
    if not titles:
        problems.append("no nodes")
    elif titles[0] != b"%08x" % start:
        problems.append("first node %r, expected the function's start %08x" % (titles[0], start))
    known = set(titles)
    for e in edges:
        s, t = e.get(b"sourcename"), e.get(b"targetname")
        if s not in known or t not in known:
            problems.append("edge %r -> %r between unknown nodes" % (s, t))
    return problems


def label_addresses(label):
    """The instruction addresses of one node label: each line after the first starts
    with the colour escape \\f73 (or any \\fNN) and the eight-digit address."""
    out = []
    for line in label.split(b"\n")[1:]:
        m = re.match(rb"(?:\x0c[0-9]{2})?([0-9a-f]{8}) ", line)
        if m:
            out.append(int(m.group(1), 16))
    return out
