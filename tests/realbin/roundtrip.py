#!/usr/bin/env python3
"""Round trip and model check on real binaries.

For each file: `qtrell export FILE --output db.json`; then, for a seeded sample
of its functions, the graph of the function drawn from the binary and from
db.json must be byte-identical (same exit status and messages too), and equal
to the graph that the independent model (tests/model/qtrell_model.py) draws
from db.json.  `qtrell fingerprint` of the binary and of db.json must be
byte-identical, and agree with the model's fingerprints for the sampled
functions.  Exit status 1 when anything differed; differing GDL files are
kept with a diff.
"""

import argparse
import concurrent.futures
import difflib
import os
import random
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "model"))
import qtrell_model as model  # noqa: E402
from realbin_common import add_check_arguments, parse_functions, run  # noqa: E402

# Form answers tried, one per function by the seed: the defaults, and the
# settings that change what the label conversion and the header write.
SETTINGS = [
    [],
    [["Strip Comments", "yes"]],
    [["Edge Type", "manhattan"], ["Layout Algorithm", "maxdepthslow"], ["Enable Finetuning", "no"]],
    [["Strip Comments", "no"], ["Layout Downfactor", "-7"], ["X-Line Space", "0"],
     ["X-Node Space", "2147483647"]],
]


def gdl_diff(a, b, names):
    def lines(x):
        return [repr(l)[2:-1] for l in x.split(b"\n")]
    return "\n".join(list(difflib.unified_diff(lines(a), lines(b), names[0], names[1],
                                               lineterm="", n=1))[:60])


class ModelOnParsedDatabase:
    """Runs the model's commands on a database parsed once: the model reads its
    input through Database.from_bytes, which is pointed at the parsed one."""

    def __init__(self, raw):
        self.db = model.Database.from_bytes(raw)
        self.raw = raw

    def __enter__(self):
        self.saved = model.Database.__dict__["from_bytes"]
        db = self.db
        model.Database.from_bytes = classmethod(lambda cls, raw: db)
        return self

    def __exit__(self, *exc):
        model.Database.from_bytes = self.saved


def check_file(qtrell, path, args, pool, keep):
    problems = []
    counts = {"graphs": 0, "fingerprints": 0}
    rng = random.Random("%d/%s" % (args.seed, os.path.basename(path)))
    with tempfile.TemporaryDirectory(prefix="qtrell-roundtrip-") as wd:
        db_path = os.path.join(wd, "db.json")
        r = run([qtrell, "export", path, "--output", db_path], timeout=1200)
        if r.crashed or r.rc != 0:
            return ["export: " + r.describe()], counts
        r = run([qtrell, "functions", path])
        if r.crashed or r.rc != 0:
            return ["functions: " + r.describe()], counts
        funcs = parse_functions(r.out)
        sample = funcs if len(funcs) <= args.functions else rng.sample(funcs, args.functions)
        runs = []
        for k, (start, _, _) in enumerate(sample):
            sets = rng.choice(SETTINGS)
            flags = [x for f, v in sets for x in ("--set", "%s=%s" % (f, v))]
            out_bin = os.path.join(wd, "b%d.gdl" % k)
            out_db = os.path.join(wd, "d%d.gdl" % k)
            runs.append((start, sets, out_bin, out_db, flags))

        def both(job):
            start, _, out_bin, out_db, flags = job
            a = run([qtrell, "graph", path, "--address", "0x%x" % start, "--output", out_bin] + flags)
            b = run([qtrell, "graph", db_path, "--address", "0x%x" % start, "--output", out_db] + flags)
            return a, b

        fp_jobs = [pool.submit(run, [qtrell, "fingerprint", p], 1200) for p in (path, db_path)]
        results = list(pool.map(both, runs))
        with open(db_path, "rb") as f:
            raw = f.read()
        with ModelOnParsedDatabase(raw):
            for (start, sets, out_bin, out_db, _), (a, b) in zip(runs, results):
                counts["graphs"] += 1
                where = "%s %08x %s" % (os.path.basename(path), start, sets or "defaults")
                if a.crashed or b.crashed:
                    problems.append("%s: %s\n%s" % (where, a.describe(), b.describe()))
                    continue
                if (a.rc, a.err) != (b.rc, b.err):
                    problems.append("%s: binary: exit %d %r; database file: exit %d %r"
                                    % (where, a.rc, a.err, b.rc, b.err))
                gdl_a = open(out_bin, "rb").read() if os.path.exists(out_bin) else None
                gdl_b = open(out_db, "rb").read() if os.path.exists(out_db) else None
                expected = model.run_graph(raw, address=start, output=out_db, sets=sets)
                if expected.status != b.rc or expected.stderr != b.err:
                    problems.append("%s: model: exit %d %r; qtrell on the database file: exit %d %r"
                                    % (where, expected.status, expected.stderr, b.rc, b.err))
                if gdl_a != gdl_b:
                    if gdl_a is None or gdl_b is None:
                        problems.append("%s: a graph from one input only" % where)
                    else:
                        kept = os.path.join(keep, "%s_%08x" % (os.path.basename(path), start))
                        shutil.copyfile(out_bin, kept + ".binary.gdl")
                        shutil.copyfile(out_db, kept + ".database.gdl")
                        problems.append("%s: graph of the binary and of its export differ:\n%s"
                                        % (where, gdl_diff(gdl_a, gdl_b, ("binary", "export"))))
                if expected.gdl != gdl_b:
                    if expected.gdl is None or gdl_b is None:
                        problems.append("%s: model %s a graph, qtrell %s" % (
                            where, "draws" if expected.gdl is not None else "draws no",
                            "does" if gdl_b is not None else "does not"))
                    else:
                        kept = os.path.join(keep, "%s_%08x" % (os.path.basename(path), start))
                        shutil.copyfile(out_db, kept + ".qtrell.gdl")
                        with open(kept + ".model.gdl", "wb") as f:
                            f.write(expected.gdl)
                        problems.append("%s: model and qtrell differ:\n%s"
                                        % (where, gdl_diff(expected.gdl, gdl_b, ("model", "qtrell"))))
                for p in (out_bin, out_db):
                    if os.path.exists(p):
                        os.unlink(p)

            fa, fb = (j.result() for j in fp_jobs)
            if fa.crashed or fa.rc != 0 or fb.crashed or fb.rc != 0:
                problems.append("fingerprint:\n%s\n%s" % (fa.describe(), fb.describe()))
            else:
                if fa.out != fb.out:
                    la, lb = fa.out.split(b"\n"), fb.out.split(b"\n")
                    diff = [(x, y) for x, y in zip(la, lb) if x != y][:5]
                    problems.append("fingerprint of the binary and of its export differ "
                                    "(%d and %d lines), first: %r" % (len(la), len(lb), diff))
                lines = {int(l[:8], 16): l + b"\n" for l in fb.out.split(b"\n") if l}
                for start, _, _, _, _ in runs:
                    counts["fingerprints"] += 1
                    expected = model.run_fingerprint(raw, address=start)
                    if expected.status != 0 or expected.stdout != lines.get(start):
                        problems.append("fingerprint %08x: model %r, qtrell %r"
                                        % (start, expected.stdout, lines.get(start)))
    return problems, counts


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--functions", type=int, default=100, help="functions sampled per file")
    add_check_arguments(ap, "where differing GDL files are kept")
    args = ap.parse_args()
    sys.setrecursionlimit(100000)  # the model's walk nests one level per node
    qtrell = os.path.abspath(args.qtrell)
    if not os.access(qtrell, os.X_OK):
        print("no qtrell at %s (the asan preset runs the package's: scripts/package-check.sh builds it)" % qtrell)
        return 1
    keep = args.keep or tempfile.mkdtemp(prefix="qtrell-roundtrip-kept-")
    os.makedirs(keep, exist_ok=True)
    bad = 0
    total = {"graphs": 0, "fingerprints": 0, "problems": 0}
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for f in args.files:
            if not os.path.isfile(f):
                print("missing input file: %s" % f)
                return 1
            problems, counts = check_file(qtrell, f, args, pool, keep)
            for k in counts:
                total[k] += counts[k]
            total["problems"] += len(problems)
            print("%s: %d graphs (binary, export, model), %d fingerprints (model); %d differences"
                  % (f, counts["graphs"], counts["fingerprints"], len(problems)), flush=True)
            for p in problems[:20]:
                print("  " + p.replace("\n", "\n  "))
            bad += bool(problems)
    print("total: %d files, %d graphs, %d fingerprints, %d differences%s"
          % (len(args.files), total["graphs"], total["fingerprints"], total["problems"],
             "; kept in " + keep if bad else ""))
    if not bad and not args.keep:
        shutil.rmtree(keep, ignore_errors=True)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
