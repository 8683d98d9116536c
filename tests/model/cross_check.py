#!/usr/bin/env python3
"""Cross-checks the built `qtrell` against the independent model in qtrell_model.py.

Runs the fixed cases in cases/ (each database carries its command lines under
the key "model_runs", which the loader ignores as an unknown key), then N random
databases drawn from a seed.  For every run it compares the exit status,
standard output, standard error and the GDL file byte for byte.  A fixed
case's graph run may also list the blue edges its file must hold, in order
("blue_edges": [[source, target], ...]), worked out by hand, so that the
case pins the behaviour it shows rather than only the two sides' agreement.
A mismatch keeps the database and prints a diff; the exit status is 1 when
any run differed.
"""

import argparse
import concurrent.futures
import difflib
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qtrell_model as model  # noqa: E402
from qtrell_model import field_key  # noqa: E402

CASES_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cases")

# ---------------------------------------------------------------- random databases

PLAIN_MNEMONICS = ["push", "mov", "call", "jmp", "jz", "jnz", "JZ", "jmp-indirect",
                   "ret", "retn", "loop", "nop"]
ODD_MNEMONICS = ["Jmp", "jMP", "RET", "Retn", "retf", "ja", "j", "jm", "", "\x01\x05jz",
                 "\x03jmp", "\x03Jz", "\x02xjz", "\x01(ABCDEFGHjz",
                 "\x01\x05" * 7 + "jz", "\x01\x05" * 8 + "jz", "jmpfar", "JMP", "call"]

OPERANDS = [
    "eax", "ebx", "ecx", "esp", "ebp", "[ebp-8]", "[ebp+var_4]", "10h", "0FFFFFFFFh",
    "large fs:0", "Large FS:0", "large ds:[ebx]", "large ", "large", "ds:dword_1234[eax]",
    "ds:dword_1234", "ds:1234", "ds:[eax]", "ds:", "ds:foo[", "ds:off_1(x)[eax]",
    "ss:fs:x", "fs:ss:x", "ss:ss:x", "fs:ds:x", "DS:abc[1]", "dword ptr [ebp-8]",
    "byte ptr [eax]", "ptr[eax]", "x ptr", " ptr ", "offset aStr", "offsetX", "OFFSET a",
    "loc_401000", "LOC_401000", "locret_x", "locretx", "locx", "loc", "(x)", "x)", "(x",
    "sub_401000", "Sub_1", "unk_1", "off_1", "seg_1", "asc_1", "flt_1", "dbl_1", "byte_1",
    "word_1", "stru_1", "algn_1", "dword_1", "qword_1", "tbyte_1", "short loc_401000",
    "eax+loc_1", "\x01\x05eax\x02\x05", "\x03Large fs:1", "\x01(ABCDEFGHeax", "\x01!ebx\x02!",
    "\x03D\x03S:[eax]", "\x01\x05", "\x02", "a\x01", "ab\x03", "\x80\xff", "x\"y", "a\\b",
    "%s%n", "\n",
]


def rand_operand(rng):
    r = rng.random()
    if r < 0.03:
        return rng.choice("abcdefgh") * rng.randint(300, 700)
    if r < 0.04:
        return ""
    return rng.choice(OPERANDS)


def rand_mnemonic(rng):
    if rng.random() < 0.12:
        return rng.choice(ODD_MNEMONICS)
    m = rng.choice(PLAIN_MNEMONICS)
    return "jmp" if m == "jmp-indirect" else m


COLOUR_CODES = [1, 2, 5, 9, 25, 32, 33, 34, 40, 41, 59, 0x20, 0x22, 0x5C, 200, 255, 3]
LINE_WORDS = ["push", "mov", "jz", "retn", "eax", ", ", "[ebp+8]", "short loc_1", "offset aStr",
              "\"quoted\"", "a\\b", "C:\\", "\"", "\\", "'", "\x80", "\xe9t\xe9", "\xff",
              " ", "  ", "\t", "x", "dword ptr [eax]", "Ab", "\n", "\x0c", "\r", "\x7f",
              "%s%n%d%%", "%08x"]
COMMENTS = [" ; comment", "   ; spaced", ";nospace", "\t; tab", " ;x ; y", ";a ;b", " ;",
            "; \"quote\" \\", " ; \"C:\\\"", "\x02;x", "\x01;x", "\x01 ;x"]


def rand_tag(rng):
    r = rng.random()
    if r < 0.55:
        c = rng.choice(COLOUR_CODES) if rng.random() < 0.7 else rng.randint(1, 255)
        s = "\x01" + chr(c)
        if c == 40:
            s += "".join(rng.choice("0123456789ABCDEF\"\\;") for _ in range(8))
        return s
    tag = rng.choice([2, 3, 4])
    b = rng.choice([1, 2, 3, 0x22, 0x5C, 0x3B, 0x20, 200, 255, 0x41, 5])
    return chr(tag) + chr(b)


def rand_line(rng, mnemonic, operands):
    r = rng.random()
    if r < 0.04:
        # Long lines: growth of colour tags, quote/backslash pairs near the cap.
        unit = rng.choice(["\x01\x05", "\\", "\"", "a\\", "ab\"", "\x03\x01", "\x01(12345678x",
                           "abc", "\x01\x05\\"])
        n = rng.randint(1000, 1100) // len(unit) + 1
        pre = "x" * rng.randint(0, 3)
        return pre + unit * n
    parts = []
    if rng.random() < 0.7:
        parts.append(rand_tag(rng))
    parts.append(mnemonic)
    for _ in range(rng.randint(0, 5)):
        if rng.random() < 0.5:
            parts.append(rand_tag(rng))
        else:
            parts.append(rng.choice(LINE_WORDS + operands if operands else LINE_WORDS))
    if rng.random() < 0.35:
        parts.append(rng.choice(COMMENTS))
    if rng.random() < 0.15:
        parts.append(rng.choice(["\x01", "\x02", "\x03", "\x04", "\x01(abc", "\x01(12345678",
                                 "\x01(1234567"]))
    if rng.random() < 0.05:
        parts.insert(0, rng.choice([";", " ;", "   ; all comment", "  "]))
    return "".join(parts)


def gen_database(rng):
    """A random database and the run options to try on it."""
    base = rng.choice([0x401000, 0x401000, 0x10000, 0x0, 0x7FFFFF00, 0xFFFFE000])
    regions = []  # (role, count)
    if rng.random() < 0.3:
        regions.append(("other", rng.randint(1, 6)))
    regions.append(("pre", rng.choice([0, 0, 1, 3])))
    # Now and then a large body, so that walks nest deep and lists grow long.
    regions.append(("body", rng.randint(200, 1500) if rng.random() < 0.02 else rng.randint(1, 40)))
    regions.append(("post", rng.choice([0, 1, 3, 8])))
    if rng.random() < 0.4:
        regions.append(("other2", rng.randint(1, 6)))

    items = []
    ea = base
    region_of = []
    for role, count in regions:
        if rng.random() < 0.3:
            ea += rng.randint(1, 16)
        for _ in range(count):
            size = rng.choice([1, 1, 2, 2, 3, 5, 6])
            items.append({"ea": ea, "size": size, "_role": role})
            region_of.append(role)
            ea += size
            if rng.random() < 0.08:
                ea += rng.randint(1, 8)

    def span(role):
        xs = [it for it in items if it["_role"] == role]
        return (xs[0]["ea"], xs[-1]["ea"] + xs[-1]["size"]) if xs else None

    body = span("body")
    functions = []
    start, end = body
    r = rng.random()
    if r < 0.08:
        start = max(0, start - rng.randint(1, 3))  # start between items
        if any(it["ea"] < start < it["ea"] + it["size"] for it in items):
            start = body[0]
    elif r < 0.12 and items[[it["_role"] for it in items].index("body")]["size"] > 1:
        start += 1  # start inside an item
    r = rng.random()
    if r < 0.1:
        end = end - 1 if items[-1]["size"] > 1 else end  # end inside the last body item
        last_body = [it for it in items if it["_role"] == "body"][-1]
        if end <= last_body["ea"]:
            end = body[1]
    elif r < 0.2:
        end += rng.randint(1, 4)
    if end <= start:
        end = start + 1
    if rng.random() < 0.03 and base > 0:
        # Nothing before the function's end: its last address is NO_ADDR.
        start, end = max(0, base - rng.randint(2, 8)), base - rng.randint(0, 1)
    main = {"start": start, "end": end}
    if rng.random() < 0.8:
        main["name"] = rng.choice(["main", "sub_401000", "f\"q\\", "very_long_" + "n" * 600,
                                   "fn", "\xe9l\xe8ve", "dup", "%s%n%x"])
    functions.append(main)
    for role in ("other", "other2"):
        s = span(role)
        if s and rng.random() < 0.85:
            s0, s1 = s
            if s0 < start and s1 > start:
                continue
            if s0 >= start and s0 < end:
                s0 = end
            if s1 <= s0:
                continue
            f = {"start": s0, "end": s1}
            if rng.random() < 0.7:
                f["name"] = role + "_fn"
            functions.append(f)
    rng.shuffle(functions)

    heads = [it["ea"] for it in items]
    non_heads = [it["ea"] + 1 for it in items if it["size"] > 1]
    last_end = items[-1]["ea"] + items[-1]["size"]

    body_heads = [it["ea"] for it in items if it["_role"] == "body"]

    def rand_target(i):
        if items[i]["_role"] in ("pre", "post") and rng.random() < 0.4:
            return rng.choice(body_heads)  # outlying code jumping back
        r = rng.random()
        if r < 0.45:
            return rng.choice(heads)
        if r < 0.55 and non_heads:
            return rng.choice(non_heads)
        if r < 0.62:
            return heads[i]  # itself
        if r < 0.70 and i + 1 < len(heads):
            return heads[i + 1]
        if r < 0.75:
            return start
        if r < 0.82:
            return min(last_end + rng.randint(0, 64), 0xFFFFFFFE)
        if r < 0.86:
            return max(0, base - rng.randint(1, 64))
        if r < 0.92:
            return None
        return "0xffffffff"

    for i, it in enumerate(items):
        m = rand_mnemonic(rng)
        it["mnemonic"] = m
        ml = m.lower()
        wants_target = (ml.startswith("j") or ml in ("call", "loop") or rng.random() < 0.05)
        if m == "jmp" and rng.random() < 0.15:
            wants_target = False  # indirect jump
        if wants_target:
            t = rand_target(i)
            if t is not None or rng.random() < 0.5:
                it["target"] = t
        if ml == "call" and rng.random() < 0.9 or rng.random() < 0.04:
            it["call"] = True
        r = rng.random()
        if r < 0.07:
            it["kind"] = "data"
        elif r < 0.10:
            it["kind"] = "unexplored"
        elif r < 0.13:
            it["flags"] = rng.choice([0x200, 0x601, 0xFFFFFFFF, 0x4600, 0x400, "0x600", 0])
        elif r < 0.16:
            it["kind"] = "code"
        elif r < 0.18:
            it["kind"] = rng.choice(["data", "unexplored"])
            it["flags"] = rng.choice([0x600, 0x7FF])
        nops = rng.choice([0, 0, 1, 1, 2, 2, 3, 4])
        ops = [rand_operand(rng) for _ in range(nops)]
        if ops and rng.random() < 0.9 and all(ops) or ops and rng.random() < 0.2:
            it["operands"] = ops
        if rng.random() < 0.6:
            it["line"] = rand_line(rng, m, it.get("operands", []))
        if rng.random() < 0.7:
            it["bytes"] = "".join("%02x" % rng.randint(0, 255) for _ in range(it["size"]))
        if it["ea"] > 0xFFFFFFF0 and rng.random() < 0.5:
            it["ea"] = "0x%x" % it["ea"]
        elif rng.random() < 0.3:
            it["ea"] = "0x%X" % it["ea"] if rng.random() < 0.1 else "0x%x" % it["ea"]
        del it["_role"]

    db = {"items": items, "functions": functions}
    r = rng.random()
    if r < 0.85:
        db["processor"] = "metapc"
    elif r < 0.92:
        db["processor"] = rng.choice(["METAPC", "metapc2", "arm", "", "pc", "Metapc", "metap",
                                        "%s%n", "metapc "])
    # else: the default

    def rand_address():
        r = rng.random()
        if r < 0.8:
            return rng.randint(start, end - 1)
        if r < 0.85 and items:
            return rng.choice(heads)
        return rng.choice([0, max(0, base - 1), min(last_end + 5, 0xFFFFFFFE), 0x12345678])

    if rng.random() < 0.9:
        db["cursor"] = rand_address()
        if rng.random() < 0.2:
            db["cursor"] = "0x%x" % db["cursor"]
    rng.shuffle(items)  # the host takes them in address order whatever the file says
    if rng.random() < 0.5:
        items.sort(key=lambda it: int(it["ea"], 16) if isinstance(it["ea"], str) else it["ea"])

    names = [f["name"] for f in functions if "name" in f]
    run = {"command": "graph"}
    r = rng.random()
    if r < 0.15:
        run["address"] = rand_address()
    elif r < 0.22 and names:
        run["function"] = rng.choice(names)
    elif r < 0.24:
        run["function"] = "no_such_function"
    run["set"] = rand_sets(rng)
    if rng.random() < 0.03:
        run["cancel"] = True
    r = rng.random()
    run["output"] = "temp" if r < 0.05 else "unopenable" if r < 0.08 else "file"
    fp = {"command": "fingerprint"}
    r = rng.random()
    if r < 0.15:
        fp["address"] = rand_address()
    elif r < 0.25 and names:
        fp["function"] = rng.choice(names)
    return db, [run, fp]


FIELD_LABELS = [
    ("Edge Type", ["manhattan", "splines"]),
    ("Layout Algorithm", ["minbackward", "mindepthslow", "maxdepthslow"]),
    ("Enable Finetuning", ["yes", "no"]),
    ("Strip Comments", ["yes", "no"]),
    ("Layout Downfactor", None),
    ("X-Line Space", None),
    ("X-Node Space", None),
]


def spell_label(rng, label):
    r = rng.random()
    if r < 0.4:
        return label
    if r < 0.55:
        return label.lower()
    if r < 0.7:
        return label.upper().replace(" ", "")
    if r < 0.85:
        return label.replace(" ", "-").replace("X-", "x")
    return " ".join(label.replace("-", " ").lower().split()).replace(" ", "  ")


def spell_name(rng, name):
    r = rng.random()
    return name if r < 0.6 else name.upper() if r < 0.8 else name.capitalize()


def rand_number(rng):
    r = rng.random()
    if r < 0.5:
        return str(rng.choice([-2147483648, -1, 0, 1, 5, 100, 2147483647, -30]))
    if r < 0.6:
        return rng.choice(["-0", "007", "0000"])
    return str(rng.randint(-10**6, 10**6))


def rand_sets(rng):
    sets = []
    fields = rng.sample(FIELD_LABELS, rng.randint(0, 5))
    for label, buttons in fields:
        value = spell_name(rng, rng.choice(buttons)) if buttons else rand_number(rng)
        sets.append([spell_label(rng, label), value])
    if not any(field_key(f) == "stripcomments" for f, _ in sets) and rng.random() < 0.4:
        sets.append(["Strip Comments", "yes"])
    if rng.random() < 0.06:
        bad = rng.choice([["Edge Type", "1"], ["Edge Type", "yes"], ["Colour", "red"],
                          ["Layout Downfactor", "+5"], ["X-Node Space", "2147483648"],
                          ["X-Line Space", "-2147483649"], ["Strip Comments", "maybe"],
                          ["Layout Downfactor", "ten"], ["Edge_Type", "splines"],
                          ["Layout Downfactor", ""], ["Strip Comments", ""]])
        sets.append(bad)
    return sets


# ---------------------------------------------------------------- running

def to_argv_address(a, rng_bit):
    return "%d" % a if rng_bit else "0x%x" % a


def check_run(qtrell, db_raw, db_path, run, workdir, tag):
    """Runs one command line and the model; returns a list of difference descriptions."""
    cmd = [qtrell, run["command"], db_path]
    addr = run.get("address")
    if isinstance(addr, str):
        cmd += ["--address", addr]  # as the user typed it
    elif addr is not None:
        cmd += ["--address", to_argv_address(addr, run.get("decimal", False))]
    func = run.get("function")
    if func is not None:
        cmd += ["--function", func.encode("latin-1")]
    out_path = None
    if run["command"] == "graph":
        kind = run.get("output", "file")
        if kind == "file":
            out_path = os.path.join(workdir, tag + "%s%n.gdl")
        elif kind == "unopenable":
            out_path = os.path.join(workdir, "no_such_dir", tag + "%s.gdl")
        if out_path:
            cmd += ["--output", out_path]
        for f, v in run.get("set", []):
            cmd += ["--set", "%s=%s" % (f, v)]
        if run.get("cancel"):
            cmd += ["--cancel"]
        expected = model.run_graph(db_raw, address=addr,
                                   function=func.encode("latin-1") if func is not None else None,
                                   output=out_path or "<temp>", sets=run.get("set", []),
                                   cancel=run.get("cancel", False),
                                   output_openable=kind != "unopenable")
    else:
        expected = model.run_fingerprint(db_raw, address=addr,
                                         function=func.encode("latin-1") if func is not None else None)
    model.cover("%s: exit %d" % (run["command"], expected.status))
    proc = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    diffs = []
    shown = [c if isinstance(c, str) else c.decode("latin-1") for c in cmd]

    def differ(what, exp, act):
        diffs.append("%s differs\n  expected: %r\n  actual:   %r" % (what, exp, act))

    if proc.returncode != expected.status:
        differ("exit status", expected.status, proc.returncode)
    if expected.usage:
        if proc.stdout:
            differ("stdout", b"", proc.stdout)
        if proc.stderr.count(b"\n") != 1 or not proc.stderr.endswith(b"\n"):
            differ("stderr (one line)", b"<one line>", proc.stderr)
    else:
        if proc.stderr != expected.stderr:
            differ("stderr", expected.stderr, proc.stderr)
        temp = run["command"] == "graph" and out_path is None
        if temp and expected.status == 0:
            lines = proc.stdout.split(b"\n")
            if len(lines) != 2 or lines[1] or not os.path.isfile(lines[0]):
                differ("stdout (a temporary file's path)", b"<path>\\n", proc.stdout)
                actual_gdl = None
            else:
                with open(lines[0], "rb") as f:
                    actual_gdl = f.read()
                os.unlink(lines[0])
        else:
            if proc.stdout != expected.stdout:
                differ("stdout", expected.stdout, proc.stdout)
            actual_gdl = None
            if out_path and os.path.exists(out_path):
                with open(out_path, "rb") as f:
                    actual_gdl = f.read()
        if expected.gdl is not None:
            if actual_gdl is None:
                differ("GDL file", "<written>", "<missing>")
            elif actual_gdl != expected.gdl:
                diffs.append("GDL file differs:\n" + gdl_diff(expected.gdl, actual_gdl))
    if "blue_edges" in run:
        wanted = [[int(a, 16), int(b, 16)] for a, b in run["blue_edges"]]
        found = blue_edges(expected.gdl or b"")
        if found != wanted:
            shown_edges = lambda edges: ["%08x -> %08x" % (a, b) for a, b in edges]
            diffs.append("the model's blue edges differ from the case's\n  case:  %s\n  model: %s"
                         % (shown_edges(wanted), shown_edges(found)))
    if expected.gdl is None and out_path and os.path.exists(out_path):
        differ("GDL file", "<not written>", "<written>")
    if out_path and os.path.exists(out_path):
        os.unlink(out_path)
    if diffs:
        return ["$ " + " ".join(repr(c) if (" " in c or not c) else c for c in shown)] + diffs
    return []


BLUE_EDGE = re.compile(rb'\tedge: \{ sourcename: "([0-9a-f]{8})" targetname: "([0-9a-f]{8})" '
                       rb'color: blue \}\n')


def blue_edges(gdl):
    return [[int(a, 16), int(b, 16)] for a, b in BLUE_EDGE.findall(gdl)]


def gdl_diff(exp, act):
    def lines(b):
        return [repr(l)[2:-1] for l in b.split(b"\n")]
    d = difflib.unified_diff(lines(exp), lines(act), "model", "qtrell", lineterm="", n=1)
    return "\n".join(list(d)[:80])


def load_case(path):
    with open(path, "rb") as f:
        raw = f.read()
    try:
        runs = json.loads(raw.decode("utf-8")).get("model_runs")
    except (ValueError, AttributeError):
        runs = None  # a database the loader must refuse
    return raw, runs or [{"command": "graph", "address": 0}, {"command": "fingerprint"}]


def dump_database(db, runs):
    obj = dict(db)
    obj["model_runs"] = runs
    return json.dumps(obj, indent=1).encode("utf-8")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--qtrell", required=True, help="the built qtrell command")
    ap.add_argument("--count", type=int, default=300, help="random databases to try")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=min(6, os.cpu_count() or 1))
    ap.add_argument("--failures", default=None,
                    help="where to keep the databases that differ (default: a temporary folder)")
    ap.add_argument("--no-fixed", action="store_true", help="skip the fixed cases")
    args = ap.parse_args()

    sys.setrecursionlimit(100000)  # the model's walk nests one level per node
    qtrell = os.path.abspath(args.qtrell)
    workdir = tempfile.mkdtemp(prefix="qtrell-model-")
    faildir = args.failures or os.path.join(workdir, "failures")

    jobs = []  # (name, raw, runs)
    if not args.no_fixed:
        for name in sorted(os.listdir(CASES_DIR)):
            if name.endswith(".json"):
                raw, runs = load_case(os.path.join(CASES_DIR, name))
                jobs.append(("case " + name, raw, runs))
    for i in range(args.count):
        rng = random.Random("%d/%d" % (args.seed, i))
        db, runs = gen_database(rng)
        for run in runs:
            run["decimal"] = rng.random() < 0.2
        jobs.append(("random %d/%d" % (args.seed, i), dump_database(db, runs), runs))

    def one(job_index):
        name, raw, runs = jobs[job_index]
        db_path = os.path.join(workdir, "db%d.json" % job_index)
        with open(db_path, "wb") as f:
            f.write(raw)
        out = []
        for k, run in enumerate(runs):
            out += check_run(qtrell, raw, db_path, run, workdir, "o%d_%d" % (job_index, k))
        if out:
            os.makedirs(faildir, exist_ok=True)
            kept = os.path.join(faildir, name.replace(" ", "_").replace("/", "_"))
            kept = kept if kept.endswith(".json") else kept + ".json"
            shutil.copyfile(db_path, kept)
            out.insert(0, "== %s: database kept as %s" % (name, kept))
        os.unlink(db_path)
        return out

    failed = 0
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for out in pool.map(one, range(len(jobs))):
            if out:
                failed += 1
                print("\n".join(out), flush=True)
    runs = sum(len(j[2]) for j in jobs)
    print("paths the model took:")
    for what, n in sorted(model.COVERAGE.items()):
        print("  %7d  %s" % (n, what))
    print("%d databases, %d runs: %d databases differ" % (len(jobs), runs, failed))
    if not failed:
        shutil.rmtree(workdir, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
