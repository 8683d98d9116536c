#!/usr/bin/env python3
"""Checks `qtrell functions FILE` against the call frame tables of ELF files, as
binutils reads them (`readelf --debug-dump=frames`): every frame description
entry in code, but for the ones that cover a whole table of PLT stubs (.plt,
.plt.got, .plt.sec), describes one function.

A signal trampoline's entry (its CIE's augmentation has an "S") starts a byte
before its code, for the unwinders that look up a return address less one: its
function starts a byte later.

For each file it counts the entries whose start is a function's start or a
split part's (a function's cold path with an entry of its own, which `qtrell
export` lists among the parts; at least --min-share of them must be), the functions whose range takes in the start of
another entry (none may), and the functions that start at an entry and run past
its end (none may, unless a function symbol gives its size: the symbol's size
wins).  Exit status 1 when a file falls short.  Standard library
only.

It checks the functions the dynamic loader calls as well: the dynamic section's
initialisation and termination functions and the entries of its arrays
(`readelf -d`; in position-independent code an entry is the addend of its
relative relocation, `readelf -r`) each start a function.
"""

import argparse
import bisect
import os
import re
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from realbin_common import load_export, parse_functions, parts_of, run  # noqa: E402

FDE = re.compile(r"[0-9a-f]+ [0-9a-f]+ [0-9a-f]+ FDE cie=([0-9a-f]+) pc=([0-9a-f]+)\.\.([0-9a-f]+)")
CIE = re.compile(r"([0-9a-f]+) [0-9a-f]+ [0-9a-f]+ CIE")
AUGMENTATION = re.compile(r'\s*Augmentation:\s+"(.*)"')
SECTION = re.compile(r"\s*\[\s*\d+\] (\S+)\s+\S+\s+([0-9a-f]+) [0-9a-f]+ ([0-9a-f]+) [0-9a-f]+ *([A-Za-z]*)")


def code_sections(path):
    """[(start, end, name)] of the executable sections."""
    out = subprocess.run(["readelf", "-S", "-W", path], capture_output=True, text=True, check=True).stdout
    spans = []
    for line in out.splitlines():
        m = SECTION.match(line)
        if m and "X" in m.group(4):
            start = int(m.group(2), 16)
            spans.append((start, start + int(m.group(3), 16), m.group(1)))
    return spans


ELF_SYMBOL = re.compile(r"\s*\d+: ([0-9a-f]+)\s+(\d+) FUNC .*")


def sized_function_symbols(path):
    """The addresses of function symbols with a size, of both symbol tables."""
    out = subprocess.run(["readelf", "-s", "-W", path], capture_output=True, text=True, errors="replace").stdout
    return {int(m.group(1), 16) for m in map(ELF_SYMBOL.fullmatch, out.splitlines()) if m and int(m.group(2))}


def frame_ranges(path):
    """{start: end} of the entries that lie in code and are no table of stubs."""
    sections = code_sections(path)
    # readelf exits 1 on some libraries (libc.so.6) that it reads in full: its
    # status says nothing, the entries it prints do.
    out = subprocess.run(["readelf", "--debug-dump=frames", path], capture_output=True, text=True,
                         errors="replace").stdout
    ranges = {}
    signal_cies = set()  # CIEs whose augmentation has an "S": signal trampolines
    cie = None
    for line in out.splitlines():
        if line.startswith("Contents of the "):
            signal_cies, cie = set(), None  # CIE offsets count within each table
        c = CIE.fullmatch(line)
        if c:
            cie = int(c.group(1), 16)
        a = AUGMENTATION.fullmatch(line)
        if a and cie is not None and "S" in a.group(1):
            signal_cies.add(cie)
        m = FDE.fullmatch(line)
        if not m:
            continue
        start, end = int(m.group(2), 16), int(m.group(3), 16)
        if int(m.group(1), 16) in signal_cies and end - start > 1:
            start += 1  # the entry starts a byte before the trampoline's code
        place = [name for s, e, name in sections if s <= start < e]
        if start == end or not place or place[0] == ".plt" or place[0].startswith(".plt."):
            continue
        ranges[start] = max(end, ranges.get(start, end))
    return ranges


DYNAMIC = re.compile(r"\s*0x[0-9a-f]+ \((\w+)\)\s+(0x[0-9a-f]+|\d+)")
RELATIVE = re.compile(r"([0-9a-f]+)\s+[0-9a-f]+\s+R_(?:X86_64|386)_RELATIVE\s+([0-9a-f]+)?")
ANY_SECTION = re.compile(r"\s*\[\s*\d+\] \S+\s+\S+\s+([0-9a-f]+) ([0-9a-f]+) ([0-9a-f]+)")


def loader_calls(path):
    """The addresses the dynamic section gives the loader to call."""
    out = subprocess.run(["readelf", "-d", "-W", path], capture_output=True, text=True).stdout
    tags = {m.group(1): int(m.group(2), 0) for m in map(DYNAMIC.match, out.splitlines()) if m}
    calls = [tags[t] for t in ("INIT", "FINI") if t in tags]
    relocs = subprocess.run(["readelf", "-r", "-W", path], capture_output=True, text=True).stdout
    addends = {int(m.group(1), 16): int(m.group(2), 16) for m in map(RELATIVE.match, relocs.splitlines())
               if m and m.group(2)}
    sections = subprocess.run(["readelf", "-S", "-W", path], capture_output=True, text=True).stdout
    spans = [(int(a, 16), int(o, 16), int(n, 16)) for a, o, n in
             (m.groups() for m in map(ANY_SECTION.match, sections.splitlines()) if m)]
    wide = subprocess.run(["readelf", "-h", path], capture_output=True, text=True).stdout.find("ELF64") >= 0
    size = 8 if wide else 4
    with open(path, "rb") as f:
        data = f.read()
    for array in ("PREINIT_ARRAY", "INIT_ARRAY", "FINI_ARRAY"):
        if array not in tags or array + "SZ" not in tags:
            continue
        for slot in range(tags[array], tags[array] + tags[array + "SZ"], size):
            if slot in addends:
                calls.append(addends[slot])
                continue
            place = [o + slot - a for a, o, n in spans if a <= slot < a + n and a]
            if place:
                calls.append(int.from_bytes(data[place[0]:place[0] + size], "little"))
    code = code_sections(path)
    return sorted({c for c in calls if any(s <= c < e for s, e, _ in code)})


def check(qtrell, path, min_share, examples):
    ranges = frame_ranges(path)
    r = run([qtrell, "functions", path], timeout=600)
    if r.rc != 0:
        print("%s: qtrell functions failed\n%s" % (path, r.describe()))
        return False
    funcs = parse_functions(r.out)
    starts = {s for s, _, _ in funcs}
    with tempfile.TemporaryDirectory(prefix="qtrell-frames-") as wd:
        db_path = os.path.join(wd, "db.json")
        e = run([qtrell, "export", path, "--output", db_path], timeout=600)
        if e.rc != 0:
            print("%s: qtrell export failed\n%s" % (path, e.describe()))
            return False
        exported, efuncs, _ = load_export(db_path)
    part_starts = {s for s, _, _ in parts_of(exported, efuncs)}
    fde_starts = sorted(ranges)
    found = [s for s in fde_starts if s in starts or s in part_starts]
    parts = [s for s in fde_starts if s in part_starts]
    missed = [s for s in fde_starts if s not in starts and s not in part_starts]
    swallowing = []
    for s, e, name in funcs:
        i = bisect.bisect_right(fde_starts, s)
        if i < len(fde_starts) and fde_starts[i] < e:
            swallowing.append((s, e, name, fde_starts[i]))
    sized = sized_function_symbols(path)
    overrunning = [(s, e, n) for s, e, n in funcs if s in ranges and e > ranges[s] and s not in sized]
    share = len(found) / len(fde_starts) if fde_starts else 1.0
    called = loader_calls(path)
    uncalled = [c for c in called if c not in starts]
    ok = share >= min_share and not swallowing and not overrunning and not uncalled
    print("%s: %d frame entries, %d function or part starts (%.2f%%; %d parts), %d functions take in another "
          "entry's start, %d run past their entry's end, %d functions"
          % (path, len(fde_starts), len(found), 100 * share, len(parts), len(swallowing), len(overrunning),
             len(funcs)))
    print("%s: %d functions the dynamic loader calls, %d start no function" % (path, len(called), len(uncalled)))
    for c in uncalled[:examples]:
        print("  the loader calls %08x, where no function starts" % c)
    for s in missed[:examples]:
        print("  no function starts at entry %08x..%08x" % (s, ranges[s]))
    for s, e, name, inner in swallowing[:examples]:
        print("  %s %08x..%08x takes in entry %08x" % (name.decode("latin-1"), s, e, inner))
    for s, e, name in overrunning[:examples]:
        print("  %s %08x..%08x runs past its entry's end %08x" % (name.decode("latin-1"), s, e, ranges[s]))
    return ok


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--qtrell", required=True)
    ap.add_argument("--min-share", type=float, default=0.99,
                    help="the least share of entries that start functions")
    ap.add_argument("--examples", type=int, default=5, help="examples shown per kind")
    ap.add_argument("files", nargs="+")
    args = ap.parse_args()
    results = [check(args.qtrell, f, args.min_share, args.examples) for f in args.files]
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
