#!/usr/bin/env python3
"""Checks that calls and jumps to an ELF file's PLT stubs show the import's
name as binutils names the stub (`objdump -d`, less its "@plt"), that every
stub objdump labels is a function of that name, and that every call or jump
through a GOT slot that a dynamic relocation (R_*_JUMP_SLOT, R_*_GLOB_DAT)
fills shows the import's name (`readelf -r`). Stubs of relocations without
a symbol (objdump's "*ABS*+0x...@plt", an R_*_IRELATIVE ifunc slot) have no
import to be named after; they are counted, not checked. A stub of a symbol
the file defines itself is "j_" and that symbol's versioned name, and its
slot that versioned name.

Prints the counts for each file; exit status 1 when any does not match.
Standard library only.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from realbin_common import load_export, run  # noqa: E402

INSN = re.compile(r"\s*([0-9a-f]+):\t[0-9a-f]{2}(?: [0-9a-f]{2})* *\t(.*)")
STUB_LABEL = re.compile(r"([0-9a-f]+) <(.+)@plt>:")
PLT_TARGET = re.compile(r"(?:bnd |notrack )*(call|jmp)\s+[0-9a-f]+ <([^<>+]+)@plt>")
SLOT_BRANCH = re.compile(r"(?:bnd |notrack )*(call|jmp)\s+(?:QWORD|DWORD) PTR (?:ds:)?\[(?:rip\+)?(0x[0-9a-f]+)\]"
                         r"(?:\s+# ([0-9a-f]+))?")
RELOCATION = re.compile(r"([0-9a-f]+)\s+[0-9a-f]+\s+(R_(?:X86_64|386)_(?:JUMP_SLOT|GLOB_DAT|JMP_SLOT))"
                        r"\s+([0-9a-f]+)\s+(([^@\s]+)\S*)")


def objdump(path):
    """-> ({stub address: name}, [(ea, kind, import)] of PLT branches, [(ea, kind, slot)] of slot branches)."""
    p = subprocess.run(["objdump", "-d", "-w", "-M", "intel", "--no-show-raw-insn", path],
                       capture_output=True, text=True, errors="replace", check=True)
    stubs, plt_branches, slot_branches = {}, [], []
    for line in p.stdout.splitlines():
        m = STUB_LABEL.fullmatch(line)
        if m:
            stubs[int(m.group(1), 16)] = m.group(2)
            continue
        m = re.fullmatch(r"\s*([0-9a-f]+):\t(.*)", line)
        if not m:
            continue
        ea, text = int(m.group(1), 16), m.group(2).strip()
        t = PLT_TARGET.match(text)
        if t:
            plt_branches.append((ea, t.group(1), t.group(2)))
            continue
        t = SLOT_BRANCH.match(text)
        if t:
            # objdump gives a rip-relative slot's address after "#"; an absolute one is the operand.
            slot = int(t.group(3), 16) if t.group(3) else int(t.group(2), 16)
            slot_branches.append((ea, t.group(1), slot))
    return stubs, plt_branches, slot_branches


def import_slots(path):
    """{slot address: import} of the dynamic relocations that fill GOT slots, and
    {import: its versioned name} of those the file defines itself (a symbol
    value other than 0). A slot of the file's own symbol goes by that symbol's
    name with its version, as readelf prints it."""
    p = subprocess.run(["readelf", "-rW", path], capture_output=True, text=True, errors="replace", check=True)
    slots, own = {}, {}
    for line in p.stdout.splitlines():
        m = RELOCATION.match(line.strip())
        if m:
            defined = int(m.group(3), 16) != 0
            slots.setdefault(int(m.group(1), 16), m.group(4) if defined else m.group(5))
            if defined:
                own.setdefault(m.group(5), m.group(4))
    return slots, own


def stub_name(name, own):
    """A PLT stub's name: its import's, or for a symbol the file defines
    itself, j_ and that definition's versioned name."""
    return "j_" + own[name] if name in own else name


class Report:
    def __init__(self, path):
        self.path, self.counts, self.problems = path, {}, []

    def check(self, what, ok, detail):
        seen, good = self.counts.get(what, (0, 0))
        self.counts[what] = (seen + 1, good + (1 if ok else 0))
        if not ok:
            self.problems.append("%s: %s" % (what, detail))


def operand_of(items, ea):
    item = items.get(ea)
    if item is None or not item["operands"]:
        return None
    return item["operands"][0].decode("latin-1")


def check_file(qtrell, path):
    rep = Report(path)
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "db.json")
        r = run([qtrell, "export", path, "--output", out], timeout=600)
        if r.rc != 0:
            rep.problems.append("export failed\n" + r.describe())
            return rep
        _, funcs, items = load_export(out)
    names = {start: name.decode("latin-1") for start, _, name in funcs}
    stubs, plt_branches, slot_branches = objdump(path)
    slots, own = import_slots(path)
    unnamed = {ea for ea, name in stubs.items() if name.startswith("*ABS*")}
    for ea in unnamed:
        rep.check("PLT stub without a symbol (not checked)", True, "")
    for ea, name in sorted(stubs.items()):
        if ea in unnamed:
            continue
        rep.check("PLT stub is a function of its import's name", names.get(ea) == stub_name(name, own),
                  "%08x %s: %s" % (ea, name, names.get(ea, "no function")))
    for ea, kind, name in plt_branches:
        if name.startswith("*ABS*"):
            continue
        shown = operand_of(items, ea)
        rep.check("%s to a PLT stub shows the import" % kind, shown == stub_name(name, own),
                  "%08x %s %s@plt: %s" % (ea, kind, name, shown))
    for ea, kind, slot in slot_branches:
        if slot not in slots:
            continue
        shown = operand_of(items, ea) or ""
        rep.check("%s through a GOT slot shows the import" % kind,
                  shown.split(":")[-1] == slots[slot] and ":" in shown,
                  "%08x %s [%x] (%s): %s" % (ea, kind, slot, slots[slot], shown))
    return rep


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--qtrell", required=True)
    ap.add_argument("files", nargs="+")
    args = ap.parse_args()
    failed = False
    for path in args.files:
        rep = check_file(args.qtrell, path)
        print(path)
        for what, (seen, good) in sorted(rep.counts.items()):
            print("  %-50s %6d of %6d" % (what, good, seen))
        if not rep.counts and not rep.problems:
            rep.problems.append("no PLT stub or GOT branch found: nothing was checked")
        for problem in rep.problems[:40]:
            print("  MISMATCH " + problem)
        if len(rep.problems) > 40:
            print("  ... and %d more" % (len(rep.problems) - 40))
        failed = failed or bool(rep.problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
