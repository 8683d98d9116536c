#!/usr/bin/env python3
"""Which values the texts of real binaries show as addresses, and what
loading them elsewhere changes.

For each ELF file of position-independent code (a shared object or PIE): every
operand that `qtrell export` shows as an address ("offset NAME", "NAME[reg]",
"ds:NAME") must be rip-relative or lie in an instruction that one of the file's
relocations (readelf -r) covers: in such code a constant is never an address
unless the file says it is.  For every file: the text digests of
`qtrell fingerprint` are the same at the file's own base and at two others
(--base), since the texts name every address of the image and the digest
leaves those names out.  Exit status 1 when anything differed.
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
from realbin_common import is_code, load_export, run  # noqa: E402

BASES = ("0x10000000", "0x30000")
SHOWN_AS_ADDRESS = re.compile(
    rb"offset |(?:^|[^:\w])[A-Za-z_.?@$][\w.?@$]*\[|ds:[A-Za-z_.?@$]")
TAG = re.compile(rb"\x01\x28.{8}|[\x01\x02].", re.S)
RELOCATION_LINE = re.compile(r"^([0-9a-f]{8,16})\s+[0-9a-f]+\s+R_", re.M)
RIP_RELATIVE_LINE = re.compile(r"^\s*([0-9a-f]+):[^\n]*\brip\b", re.M)


def is_position_independent(path):
    with open(path, "rb") as f:
        head = f.read(18)
    return head[:4] == b"\x7fELF" and int.from_bytes(head[16:18], "little") == 3  # ET_DYN


def relocated_offsets(path):
    out = subprocess.run(["readelf", "-rW", path], capture_output=True, text=True, check=True).stdout
    return sorted(int(m.group(1), 16) for m in RELOCATION_LINE.finditer(out))


def rip_relative(path):
    out = subprocess.run(["objdump", "-d", "-M", "intel", "--no-show-raw-insn", path],
                         capture_output=True, text=True, check=True).stdout
    return {int(m.group(1), 16) for m in RIP_RELATIVE_LINE.finditer(out)}


def check_constants(qtrell, path, problems):
    """The operands shown as addresses without a relocation; returns how many were checked."""
    with tempfile.TemporaryDirectory() as tmp:
        db_path = os.path.join(tmp, "db.json")
        r = run([qtrell, "export", path, "--output", db_path], timeout=600)
        if r.rc != 0:
            problems.append("%s: export failed\n%s" % (path, r.describe()))
            return 0
        _, _, items = load_export(db_path)
    offsets = relocated_offsets(path)
    riprel = rip_relative(path)
    checked = 0
    for ea, item in sorted(items.items()):
        if not is_code(item) or ea in riprel:
            continue
        operands = [TAG.sub(b"", o) for o in item["operands"]]
        if item["target"] is not None:
            operands = operands[1:]  # the branch target, named as code
        for operand in operands:
            if not SHOWN_AS_ADDRESS.search(operand):
                continue
            checked += 1
            i = bisect.bisect_left(offsets, ea)
            if i == len(offsets) or offsets[i] >= ea + item["size"]:
                problems.append("%s: %#x %s %s: shown as an address, no relocation covers it" % (
                    path, ea, item["mnemonic"].decode(), operand.decode("latin-1")))
    return checked


def text_digests(qtrell, path, options, problems):
    r = run([qtrell, "fingerprint", path] + options, timeout=600)
    if r.rc != 0:
        problems.append("%s: fingerprint %s failed\n%s" % (path, " ".join(options), r.describe()))
        return None
    return [line.split(b" ")[2] for line in r.out.splitlines()]


def check_rebasing(qtrell, path, problems):
    own = text_digests(qtrell, path, [], problems)
    if own is None:
        return 0
    for base in BASES:
        moved = text_digests(qtrell, path, ["--base", base], problems)
        if moved is None:
            continue
        changed = sum(a != b for a, b in zip(own, moved)) + abs(len(own) - len(moved))
        if changed:
            problems.append("%s: %d of %d text digests change with --base %s" % (path, changed, len(own), base))
    return len(own)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--qtrell", required=True)
    ap.add_argument("files", nargs="+")
    args = ap.parse_args()
    problems = []
    for path in args.files:
        if is_position_independent(path):
            checked = check_constants(args.qtrell, path, problems)
            print("%s: %d operands shown as addresses other than rip-relative ones" % (path, checked))
        functions = check_rebasing(args.qtrell, path, problems)
        print("%s: text digests of %d functions at %d bases" % (path, functions, 1 + len(BASES)))
    for problem in problems[:50]:
        print(problem)
    if len(problems) > 50:
        print("[%d more]" % (len(problems) - 50))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
