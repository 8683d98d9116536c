#!/usr/bin/env python3
"""The viewer reads every graph file qtrell writes as it was written.

Writes graphs with qtrell (random databases from the model's generator, and
every function of the given binaries with `graph --all`), has qtrell read
each back (`graph --view FILE.json`, `render FILE.gdl --output FILE.json`)
and compares the graph it read with this script's own reading of the file's
bytes in the writer's fixed layout: the same nodes in order with their
titles, kinds and label lines with their colours, the same edges with their
colours.  Each graph of a random database (whose form answers vary the
settings) is also written as .dot, which Graphviz's own reader (`gc`,
which lays nothing out) must read without a word.  Exit status 1 when any
graph differs.
"""

import argparse
import codecs
import concurrent.futures
import json
import os
import random
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "model"))
import cross_check  # noqa: E402  (its random databases)

codecs.register_error("latin1_byte", lambda e: (e.object[e.start:e.start + 1].decode("latin-1"), e.start + 1))

NODE = re.compile(rb'\tnode: \{ title: "([0-9a-f]{8})" label: "(.*?)" (borderwidth: 5 )?color: ([^ ]+) \}\n'
                  rb'(?=\tnode: |\tedge: |\}\n\Z)', re.S)
EDGE = re.compile(rb'\tedge: \{ sourcename: "([0-9a-f]{8})" targetname: "([0-9a-f]{8})" color: (black|green|red|blue) \}\n')
KINDS = {b"black": "jump", b"green": "taken", b"red": "not taken", b"blue": "fall-through"}


def text(raw):
    return raw.decode("utf-8", "latin1_byte")


def unescaped(raw):
    """A GDL string's escapes: \\\\, \\", \\n and \\f; any other backslash is text."""
    out = bytearray()
    i = 0
    while i < len(raw):
        if raw[i:i + 1] == b"\\" and i + 1 < len(raw) and raw[i + 1:i + 2] in (b"\\", b'"', b"n", b"f"):
            out += {b"\\": b"\\", b'"': b'"', b"n": b"\n", b"f": b"\f"}[raw[i + 1:i + 2]]
            i += 2
        else:
            out += raw[i:i + 1]
            i += 1
    return bytes(out)


def label_lines(raw):
    lines = []
    for line in unescaped(raw).split(b"\n"):
        runs, colour, i = [], None, 0
        while i < len(line):
            if line[i:i + 1] == b"\f":
                if re.fullmatch(rb"[0-9]{2}", line[i + 1:i + 3]):
                    colour = int(line[i + 1:i + 3])
                    i += 3
                else:
                    i += 1
                continue
            if not runs or runs[-1][0] != colour:
                runs.append([colour, bytearray()])
            runs[-1][1] += line[i:i + 1]
            i += 1
        lines.append([[c, text(bytes(t))] for c, t in runs])
    return lines


def expected_graph(gdl):
    nodes = [m.groups() for m in NODE.finditer(gdl)]
    edges = [m.groups() for m in EDGE.finditer(gdl)]
    entry_colour = nodes[0][3] if nodes else None
    return {
        "title": text(re.search(rb'\ttitle: +"([^"]*)"\n', gdl).group(1)),
        "nodes": [{"title": text(t), "kind": "entry" if k == 0 else "body" if c == entry_colour else "outlying",
                   "lines": label_lines(label)} for k, (t, label, _, c) in enumerate(nodes)],
        "edges": [{"source": text(s), "target": text(t), "color": text(c), "kind": KINDS[c]} for s, t, c in edges],
        "count": (gdl.count(b"\n\tnode: ") + gdl.startswith(b"\tnode: "), gdl.count(b"\tedge: ")),
    }


def read_graph(path):
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    return {
        "title": data["attributes"].get("title"),  # the picture's own title may name the function
        "nodes": [{"title": n["title"], "kind": n["kind"],
                   "lines": [[[r["entry"], r["text"]] for r in line] for line in n["lines"]]} for n in data["nodes"]],
        "edges": [{k: e[k] for k in ("source", "target", "color", "kind")} for e in data["edges"]],
    }


def compare(gdl_path, json_path):
    """A description of how the read graph differs, or None."""
    with open(gdl_path, "rb") as f:
        gdl = f.read()
    expected = expected_graph(gdl)
    nodes_in_file = len(re.findall(rb"(?:^|\n)\tnode: \{ title: ", gdl))
    if nodes_in_file != len(expected["nodes"]):
        return "%s: this script found %d of %d nodes" % (gdl_path, len(expected["nodes"]), nodes_in_file)
    del expected["count"]
    try:
        actual = read_graph(json_path)
    except (OSError, ValueError) as error:
        return "%s: no graph read: %s" % (gdl_path, error)
    for what in ("title", "nodes", "edges"):
        if expected[what] != actual[what]:
            if what == "title" or len(expected[what]) != len(actual[what]):
                return "%s: %s differ: %d written, %d read" % (gdl_path, what, len(expected[what]), len(actual[what]))
            k = next(i for i, (a, b) in enumerate(zip(expected[what], actual[what])) if a != b)
            return "%s: %s %d differs\n  written: %r\n  read:    %r" % (gdl_path, what, k, expected[what][k], actual[what][k])
    return None


def run(command):
    return subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, timeout=600)


def dot_read_back(qtrell, gdl):
    """None when the graph's .dot file reads in Graphviz, else what went wrong."""
    dot = gdl[:-4] + ".dot"
    done = run([qtrell, "render", gdl, "--output", dot])
    if done.returncode != 0:
        return "%s: render to .dot exited %d: %s" % (gdl, done.returncode, done.stderr.decode("latin-1").strip())
    read = run(["gc", "-n", dot])  # gc exits 0 even when it cannot read: its words tell
    if read.returncode != 0 or read.stderr:
        return "%s: Graphviz cannot read its .dot file: %s" % (gdl, read.stderr.decode("latin-1").strip())
    return None


def random_database_jobs(qtrell, count, seed, workdir):
    """Graph runs on random databases: (command, gdl, json)."""
    jobs = []
    for i in range(count):
        rng = random.Random("%d/%d" % (seed, i))
        db, runs = cross_check.gen_database(rng)
        db_path = os.path.join(workdir, "db%d.json" % i)
        with open(db_path, "wb") as f:
            f.write(cross_check.dump_database(db, runs))
        for k, graph_run in enumerate(r for r in runs if r["command"] == "graph" and not r.get("cancel")):
            address = graph_run.get("address")
            gdl = os.path.join(workdir, "g%d_%d.gdl" % (i, k))
            command = [qtrell, "graph", db_path, "--output", gdl, "--view", gdl[:-4] + ".json"]
            if isinstance(address, int):
                command += ["--address", "0x%x" % address]
            for field, value in graph_run.get("set", []):
                command += ["--set", "%s=%s" % (field, value)]
            jobs.append((command, gdl, gdl[:-4] + ".json", True))
    return jobs


def every_function_jobs(qtrell, binaries, workdir):
    jobs = []
    for n, binary in enumerate(binaries):
        folder = os.path.join(workdir, "all%d" % n)
        done = run([qtrell, "graph", binary, "--all", "--output-dir", folder])
        if done.returncode != 0:
            print("%s: graph --all exited %d: %s" % (binary, done.returncode, done.stderr.decode("latin-1")))
            return None
        for name in sorted(os.listdir(folder)):
            gdl = os.path.join(folder, name)
            jobs.append(([qtrell, "render", gdl, "--output", gdl[:-4] + ".json"], gdl, gdl[:-4] + ".json", False))
    return jobs


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--qtrell", required=True)
    parser.add_argument("--count", type=int, default=200, help="random databases")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=min(6, os.cpu_count() or 1))
    parser.add_argument("binaries", nargs="*", help="binaries whose every function is graphed")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="qtrell-read-") as workdir:
        jobs = random_database_jobs(args.qtrell, args.count, args.seed, workdir)
        binary_jobs = every_function_jobs(args.qtrell, args.binaries, workdir)
        if binary_jobs is None:
            return 1
        jobs += binary_jobs

        def one(job):
            command, gdl, json_path, check_dot = job
            done = run(command)
            if not os.path.exists(gdl):
                return None  # the run drew no graph (declined, cancelled, refused its form answers)
            if done.returncode != 0:
                return "%s: exit %d: %s" % (" ".join(command), done.returncode, done.stderr.decode("latin-1").strip())
            return compare(gdl, json_path) or (dot_read_back(args.qtrell, gdl) if check_dot else None)

        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            results = list(pool.map(one, jobs))
        compared = sum(1 for job in jobs if os.path.exists(job[1]))
        failures = [r for r in results if r]
        for failure in failures[:20]:
            print(failure)
        print("%d graph files read back, %d differ" % (compared, len(failures)))
        return 1 if failures or compared == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
