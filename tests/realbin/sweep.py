#!/usr/bin/env python3
"""Crash sweep over real binaries: `qtrell functions`, `export`, `fingerprint`
and a graph of every function (or a seeded sample), each run checked for a
crash or sanitizer report, its exit status and its output; a sample of the
graph files goes through Graph::Easy.

Per file it expects: `functions`, `export` and `fingerprint` exit 0 and agree
on the function list; every graph of a listed function exits 0 (its GDL well
formed, titled with the function's start, its lines after each node's first
items of the export) or 1 (no file written), never 2; a graph asked at an address inside a
function draws that function.  Prints a summary per file; exit status 1 when
anything was wrong.
"""

import argparse
import collections
import concurrent.futures
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gdl_check  # noqa: E402
from realbin_common import add_check_arguments, load_export, parse_functions, run  # noqa: E402


class FileReport:
    def __init__(self, path):
        self.path = path
        self.functions = 0
        self.graphs = collections.Counter()
        self.easy = collections.Counter()
        self.problems = []
        self.lock = threading.Lock()

    def problem(self, text):
        with self.lock:
            self.problems.append(text)

    def count(self, status):
        with self.lock:
            self.graphs[status] += 1


def check_graph(qtrell, path, address, start, out_path, item_heads, report):
    r = run([qtrell, "graph", path, "--address", "0x%x" % address, "--output", out_path])
    report.count(r.status())
    where = "graph at %08x (function %08x)" % (address, start)
    if r.crashed or r.rc not in (0, 1):
        report.problem("%s: %s" % (where, r.describe()))
        return None
    written = os.path.exists(out_path)
    if r.rc == 1:
        if written:
            report.problem("%s: exit 1 but %s was written" % (where, out_path))
        if not r.err:
            report.problem("%s: exit 1 without a message" % where)
        return None
    if r.out != out_path.encode() + b"\n":
        report.problem("%s: stdout %r, expected the file's path" % (where, r.out[:200]))
    if r.err:
        report.problem("%s: exit 0 with a message: %r" % (where, r.err[:300]))
    if not written:
        report.problem("%s: exit 0 but no file" % where)
        return None
    with open(out_path, "rb") as f:
        data = f.read()
    for p in gdl_check.check_function_graph(data, start):
        report.problem("%s: %s" % (where, p))
    if item_heads is not None:
        try:
            _, nodes, _ = gdl_check.parse(data)
        except gdl_check.GdlError:
            return out_path  # already reported
        for n in nodes:
            # A node's first line may be a branch target inside an item (code that
            # jumps over a prefix); every line after it is the next item of the one before.
            for a in gdl_check.label_addresses(n.get(b"label", b""))[1:]:
                if a not in item_heads:
                    report.problem("%s: node %s shows %08x, no item of the export"
                                   % (where, n.get(b"title"), a))
                    break
    return out_path


# Graph::Easy's parser reads a quoted string with a regular expression that Perl
# stops at 65534 repetitions: any longer label is refused, whatever it holds.
GRAPH_EASY_LIMIT = 65534


def graph_easy(gdl):
    try:
        p = subprocess.run(["graph-easy", "--from=vcg", "--as=dot", gdl], stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=600)
    except subprocess.TimeoutExpired:
        return "timeout", b""
    if p.returncode == 0:
        return "accepted", p.stderr
    if b"recursion limit (65534) exceeded" in p.stderr:
        with open(gdl, "rb") as f:
            try:
                _, nodes, _ = gdl_check.parse(f.read())
            except gdl_check.GdlError:
                nodes = []
        if max((len(n.get(b"label", b"")) for n in nodes), default=0) > GRAPH_EASY_LIMIT:
            return "label beyond Graph::Easy's limit", p.stderr
    return "refused", p.stderr


def sweep_file(qtrell, path, args, pool, workdir):
    report = FileReport(path)
    rng = random.Random("%d/%s" % (args.seed, os.path.basename(path)))

    r = run([qtrell, "functions", path], timeout=600)
    if r.crashed or r.rc != 0:
        report.problem("functions: " + r.describe())
        return report
    try:
        funcs = parse_functions(r.out)
    except ValueError as e:
        report.problem("functions: %s" % e)
        return report
    report.functions = len(funcs)
    starts = [f[0] for f in funcs]
    if starts != sorted(set(starts)):
        report.problem("functions: starts not in increasing order or repeated")
    for s, e, name in funcs:
        if e <= s:
            report.problem("functions: %08x %08x %r ends before it starts" % (s, e, name))
    for (s0, e0, n0), (s1, _, n1) in zip(funcs, funcs[1:]):
        if e0 > s1:
            report.problem("functions: %r (%08x-%08x) overlaps %r at %08x" % (n0, s0, e0, n1, s1))

    db_path = os.path.join(workdir, "db.json")
    item_heads = None
    r = run([qtrell, "export", path, "--output", db_path], timeout=1200)
    if r.crashed or r.rc != 0:
        report.problem("export: " + r.describe())
    else:
        try:
            _, efuncs, items = load_export(db_path)
            if [(s, e, n) for s, e, n in efuncs] != funcs:
                report.problem("export: its functions differ from `qtrell functions`")
            item_heads = set(items)
        except (ValueError, KeyError) as e:
            report.problem("export: not a readable database file: %s" % e)
        os.unlink(db_path)

    r = run([qtrell, "fingerprint", path], timeout=1200)
    if r.crashed or r.rc != 0:
        report.problem("fingerprint: " + r.describe())
    else:
        lines = r.out.split(b"\n")[:-1]
        got = []
        for line in lines:
            parts = line.split(b" ", 3)
            if (len(parts) != 4 or len(parts[0]) != 8 or len(parts[1]) != 8
                    or len(parts[2]) != 32):
                report.problem("fingerprint: bad line %r" % line[:200])
                break
            got.append(int(parts[0], 16))
        else:
            if got != starts:
                report.problem("fingerprint: %d lines whose starts differ from the %d functions"
                               % (len(got), len(starts)))

    chosen = funcs if len(funcs) <= args.graphs else rng.sample(funcs, args.graphs)
    jobs = []
    for k, (s, e, _) in enumerate(chosen):
        jobs.append((s, s, os.path.join(workdir, "f%d_%08x.gdl" % (k, s))))
        if e - s > 1 and rng.random() < args.inside:
            a = rng.randrange(s + 1, e)
            jobs.append((a, s, os.path.join(workdir, "i%d_%08x.gdl" % (k, a))))
    written = [w for w in pool.map(
        lambda j: check_graph(qtrell, path, j[0], j[1], j[2], item_heads, report), jobs) if w]

    sample = written if len(written) <= args.graph_easy else rng.sample(written, args.graph_easy)
    for g, (verdict, err) in zip(sample, pool.map(graph_easy, sample)):
        report.easy[verdict] += 1
        if verdict not in ("accepted", "label beyond Graph::Easy's limit"):
            kept = os.path.join(args.keep, os.path.basename(path) + "_" + os.path.basename(g))
            shutil.copyfile(g, kept)
            report.problem("Graph::Easy %s %s (kept as %s): %s"
                           % (verdict, g, kept, err.decode("latin-1")[:500]))
    for g in written:
        if os.path.exists(g):
            os.unlink(g)
    return report


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--graphs", type=int, default=300,
                    help="graph every function of a file with at most this many, else a sample")
    ap.add_argument("--inside", type=float, default=0.25,
                    help="share of functions also graphed at an address inside them")
    ap.add_argument("--graph-easy", type=int, default=50, help="GDL files per binary for Graph::Easy")
    add_check_arguments(ap, "where to keep refused GDL files")
    args = ap.parse_args()
    qtrell = os.path.abspath(args.qtrell)
    top = tempfile.mkdtemp(prefix="qtrell-sweep-")
    args.keep = args.keep or os.path.join(top, "kept")
    os.makedirs(args.keep, exist_ok=True)

    for f in args.files:
        if not os.path.isfile(f):
            print("missing input file: %s" % f)
            return 1

    total = collections.Counter()
    easy = collections.Counter()
    functions = 0
    bad = 0
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for k, f in enumerate(args.files):
            wd = os.path.join(top, "f%d" % k)
            os.makedirs(wd)
            rep = sweep_file(qtrell, f, args, pool, wd)
            functions += rep.functions
            total.update(rep.graphs)
            easy.update(rep.easy)
            print("%s: %d functions; graphs %s; Graph::Easy %s; %d problems"
                  % (f, rep.functions, dict(sorted(rep.graphs.items())),
                     dict(sorted(rep.easy.items())), len(rep.problems)), flush=True)
            for p in rep.problems[:args.graphs]:
                print("  " + p.replace("\n", "\n  "))
            if len(rep.problems) > args.graphs:
                print("  [%d more]" % (len(rep.problems) - args.graphs))
            bad += bool(rep.problems)
            shutil.rmtree(wd, ignore_errors=True)
    print("total: %d files, %d functions; graphs %s; Graph::Easy %s; %d files with problems"
          % (len(args.files), functions, dict(sorted(total.items())), dict(sorted(easy.items())), bad))
    if not bad:
        shutil.rmtree(top, ignore_errors=True)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
