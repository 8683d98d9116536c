#!/usr/bin/env python3
"""Malformed binaries: real ELF and PE files truncated at several points, with
seeded byte flips in their headers, section tables, symbol and string tables
and export directory, and with hostile values written into those fields
(offsets and sizes beyond the file, counts that wrap, addresses at the top of
the address space). With --only, just the structures whose names start so
are broken: those the loader tests' damaged copies of small files lack.

Every mutant goes through `qtrell functions`, `export --output`, `fingerprint`
and `graph --output` (at the entry point and at a function of the original).
Each run must exit 0 or 2 (a graph also 1, and functions and fingerprint 1
with one line when they decline a binary of another processor), never crash,
hang or trip a sanitizer; on exit 0 standard error holds only distinct warnings
that name the file; on exit 2 standard error is exactly one line that names the file,
standard output is empty and no output file exists; a file refused by one
command is refused by all (but for a graph at the entry point, which is a usage
error where the file has no usable entry).  A database that `export`
did write must load again: `fingerprint` of it equals `fingerprint` of the
mutant.  Exit status 1 when any run broke a rule; such mutants are kept.
"""

import argparse
import collections
import concurrent.futures
import os
import random
import shutil
import struct
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from realbin_common import add_check_arguments, parse_functions, run  # noqa: E402

# ------------------------------------------------------------------ structure


class Layout:
    """Where a file's structures lie: regions to flip bytes in, fields to spoil."""

    def __init__(self):
        self.regions = []  # (name, offset, length)
        self.fields = []   # (name, offset, width)
        self.cuts = []     # (name, offset): truncation points of interest

    def region(self, name, off, length, size):
        if 0 <= off < size and length > 0:
            self.regions.append((name, off, min(length, size - off)))

    def field(self, name, off, width, size):
        if 0 <= off and off + width <= size:
            self.fields.append((name, off, width))


def elf_layout(data):
    lay = Layout()
    n = len(data)
    is64 = data[4] == 2
    end = "<" if data[5] == 1 else ">"
    if is64:
        phoff, shoff = struct.unpack_from(end + "QQ", data, 0x20)
        phentsize, phnum, shentsize, shnum, shstrndx = struct.unpack_from(end + "HHHHH", data, 0x36)
        hdr = [("e_entry", 0x18, 8), ("e_phoff", 0x20, 8), ("e_shoff", 0x28, 8),
               ("e_phentsize", 0x36, 2), ("e_phnum", 0x38, 2), ("e_shentsize", 0x3a, 2),
               ("e_shnum", 0x3c, 2), ("e_shstrndx", 0x3e, 2), ("e_machine", 0x12, 2)]
        sh_fields = [("sh_name", 0, 4), ("sh_type", 4, 4), ("sh_flags", 8, 8), ("sh_addr", 16, 8),
                     ("sh_offset", 24, 8), ("sh_size", 32, 8), ("sh_link", 40, 4),
                     ("sh_entsize", 56, 8)]
        sym_fields = [("st_name", 0, 4), ("st_info", 4, 1), ("st_shndx", 6, 2), ("st_value", 8, 8),
                      ("st_size", 16, 8)]
        symsize = 24
    else:
        phoff, shoff = struct.unpack_from(end + "II", data, 0x1c)
        phentsize, phnum, shentsize, shnum, shstrndx = struct.unpack_from(end + "HHHHH", data, 0x2a)
        hdr = [("e_entry", 0x18, 4), ("e_phoff", 0x1c, 4), ("e_shoff", 0x20, 4),
               ("e_phentsize", 0x2a, 2), ("e_phnum", 0x2c, 2), ("e_shentsize", 0x2e, 2),
               ("e_shnum", 0x30, 2), ("e_shstrndx", 0x32, 2), ("e_machine", 0x12, 2)]
        sh_fields = [("sh_name", 0, 4), ("sh_type", 4, 4), ("sh_flags", 8, 4), ("sh_addr", 12, 4),
                     ("sh_offset", 16, 4), ("sh_size", 20, 4), ("sh_link", 24, 4),
                     ("sh_entsize", 36, 4)]
        sym_fields = [("st_name", 0, 4), ("st_value", 4, 4), ("st_size", 8, 4), ("st_info", 12, 1),
                      ("st_shndx", 14, 2)]
        symsize = 16
    for name, off, w in hdr:
        lay.field(name, off, w, n)
    lay.region("ELF header", 0, 0x40 if is64 else 0x34, n)
    lay.region("program headers", phoff, phentsize * phnum, n)
    lay.region("section headers", shoff, shentsize * shnum, n)
    lay.cuts += [("program headers", phoff + phentsize * phnum // 2), ("section headers", shoff),
                 ("section headers", shoff + shentsize * shnum // 2),
                 ("section headers", shoff + shentsize * shnum - 1)]
    for k in range(shnum):
        base = shoff + k * shentsize
        if base + shentsize > n:
            break
        for name, off, w in sh_fields:
            lay.field("section %d %s" % (k, name), base + off, w, n)
        if is64:
            sh_type, = struct.unpack_from(end + "I", data, base + 4)
            sh_offset, sh_size = struct.unpack_from(end + "QQ", data, base + 24)
        else:
            sh_type, = struct.unpack_from(end + "I", data, base + 4)
            sh_offset, sh_size = struct.unpack_from(end + "II", data, base + 16)
        if sh_type in (2, 11):  # SHT_SYMTAB, SHT_DYNSYM
            lay.region("symbol table %d" % k, sh_offset, sh_size, n)
            lay.cuts.append(("symbol table %d" % k, sh_offset + sh_size // 2))
            count = sh_size // symsize
            for s in random.Random(k).sample(range(count), min(count, 40)):
                for name, off, w in sym_fields:
                    lay.field("section %d symbol %d %s" % (k, s, name), sh_offset + s * symsize + off, w, n)
        elif sh_type == 3:  # SHT_STRTAB
            lay.region("string table %d" % k, sh_offset, sh_size, n)
        elif sh_type == 1 and sh_size:  # SHT_PROGBITS: cut inside code and data
            lay.cuts.append(("section %d" % k, sh_offset + sh_size // 2))
    return lay


def pe_layout(data):
    lay = Layout()
    n = len(data)
    lfanew, = struct.unpack_from("<I", data, 0x3c)
    coff = lfanew + 4
    lay.field("e_lfanew", 0x3c, 4, n)
    lay.region("DOS and PE headers", 0, min(coff + 20 + 240, n), n)
    if coff + 20 > n:
        return lay
    nsec, = struct.unpack_from("<H", data, coff + 2)
    symptr, nsym = struct.unpack_from("<II", data, coff + 8)
    opt_size, = struct.unpack_from("<H", data, coff + 16)
    for name, off, w in [("Machine", 0, 2), ("NumberOfSections", 2, 2),
                         ("PointerToSymbolTable", 8, 4), ("NumberOfSymbols", 12, 4),
                         ("SizeOfOptionalHeader", 16, 2)]:
        lay.field(name, coff + off, w, n)
    opt = coff + 20
    magic, = struct.unpack_from("<H", data, opt) if opt + 2 <= n else (0,)
    plus = magic == 0x20b
    dd = opt + (112 if plus else 96)
    lay.field("AddressOfEntryPoint", opt + 16, 4, n)
    lay.field("ImageBase", opt + 24 if plus else opt + 28, 8 if plus else 4, n)
    lay.field("SizeOfImage", opt + 56, 4, n)
    lay.field("NumberOfRvaAndSizes", opt + (108 if plus else 92), 4, n)
    for k, what in enumerate(["export", "import"]):
        lay.field("%s directory RVA" % what, dd + 8 * k, 4, n)
        lay.field("%s directory size" % what, dd + 8 * k + 4, 4, n)
    sect = opt + opt_size
    lay.region("section table", sect, 40 * nsec, n)
    lay.cuts += [("section table", sect + 20), ("section table", sect + 40 * nsec - 1)]
    sections = []
    for k in range(nsec):
        base = sect + 40 * k
        if base + 40 > n:
            break
        vsize, va, rawsize, rawptr = struct.unpack_from("<IIII", data, base + 8)
        sections.append((va, vsize, rawptr, rawsize))
        for name, off, w in [("VirtualSize", 8, 4), ("VirtualAddress", 12, 4),
                             ("SizeOfRawData", 16, 4), ("PointerToRawData", 20, 4),
                             ("Characteristics", 36, 4)]:
            lay.field("section %d %s" % (k, name), base + off, w, n)
        lay.cuts.append(("section %d" % k, rawptr + rawsize // 2))

    def file_offset(rva):
        for va, vsize, rawptr, rawsize in sections:
            if va <= rva < va + max(vsize, rawsize):
                return rawptr + rva - va
        return None

    if dd + 8 <= n:
        exp_rva, exp_size = struct.unpack_from("<II", data, dd)
        off = file_offset(exp_rva) if exp_rva else None
        if off is not None:
            lay.region("export directory", off, max(exp_size, 40), n)
            for name, o, w in [("export Name", 12, 4), ("export NumberOfFunctions", 20, 4),
                               ("export NumberOfNames", 24, 4), ("export AddressOfFunctions", 28, 4),
                               ("export AddressOfNames", 32, 4), ("export AddressOfNameOrdinals", 36, 4)]:
                lay.field(name, off + o, w, n)
    if symptr and nsym:
        lay.region("COFF symbol table", symptr, 18 * nsym, n)
        lay.region("COFF string table", symptr + 18 * nsym, 4096, n)
        lay.cuts += [("COFF symbol table", symptr + 9), ("COFF symbol table", symptr + 18 * nsym // 2),
                     ("COFF string table", symptr + 18 * nsym + 2)]
        for s in random.Random(nsym).sample(range(nsym), min(nsym, 40)):
            base = symptr + 18 * s
            for name, o, w in [("Name", 0, 8), ("Value", 8, 4), ("SectionNumber", 12, 2),
                               ("Type", 14, 2), ("StorageClass", 16, 1), ("NumberOfAuxSymbols", 17, 1)]:
                lay.field("symbol %d %s" % (s, name), base + o, w, n)
        lay.field("string table size", symptr + 18 * nsym, 4, n)
    return lay


def layout(data):
    if data[:4] == b"\x7fELF":
        return elf_layout(data)
    if data[:2] == b"MZ":
        return pe_layout(data)
    raise ValueError("neither ELF nor PE")


def hostile_values(width, size):
    top = (1 << (8 * width)) - 1
    vals = [0, 1, top, top - 1, top >> 1, (top >> 1) + 1, size, size + 1, size - 1,
            (top - size) & top, 0xFFFFF000 & top, 0x10, 0x7F]
    return sorted(set(v & top for v in vals))


def mutants(data, rng, flips, fields, only=()):
    """-> [(description, edit)]: edit(data) makes the mutant's bytes, so that only the
    mutants being run are held in memory. With `only`, the structures whose names start
    with one of its prefixes alone are broken."""
    n = len(data)
    lay = layout(data)

    def wanted(name):
        return not only or name.startswith(tuple(only))
    lay.regions = [r for r in lay.regions if wanted(r[0])]
    lay.fields = [f for f in lay.fields if wanted(f[0])]
    out = []
    cuts = set() if only else {0, 1, 3, 4, 0x10, 0x3c, 0x40, 0x80, 0x100, 0x200, n // 3, n // 2, n - 1}
    cuts.update(c for name, c in lay.cuts if 0 < c < n and wanted(name))
    for c in sorted(cuts):
        if 0 <= c < n:
            out.append(("truncated to %d bytes" % c, lambda d, c=c: d[:c]))
    for _ in range(flips if lay.regions else 0):
        name, off, length = rng.choice(lay.regions)
        changes = []
        for _ in range(rng.choice([1, 1, 2, 4, 8])):
            p = off + rng.randrange(length)
            bit = rng.choice([None, 0, 1, 7])
            changes.append((p, rng.randrange(256) if bit is None else data[p] ^ (1 << bit)))

        def flip(d, changes=changes):
            m = bytearray(d)
            for p, v in changes:
                m[p] = v
            return bytes(m)
        out.append(("%s: bytes at %s changed" % (name, ",".join("0x%x" % p for p, _ in changes)),
                    flip))
    if lay.fields:
        for _ in range(fields):
            name, off, width = rng.choice(lay.fields)
            v = rng.choice(hostile_values(width, n))
            def spoil(d, off=off, width=width, v=v):
                m = bytearray(d)
                m[off:off + width] = v.to_bytes(width, "little")
                return bytes(m)
            out.append(("%s (at 0x%x) set to 0x%x" % (name, off, v), spoil))
    return out


# ------------------------------------------------------------------ checking

def check_mutant(qtrell, path, desc, address, wd):
    """Runs every command on one mutant; -> (list of problems, Counter of statuses)."""
    problems = []
    statuses = collections.Counter()
    shown = "%s [%s]" % (os.path.basename(path), desc)

    refused = {}  # command -> whether it refused the file (exit 2)

    def check(r, what, allowed, outputs=()):
        statuses["%s %s" % (what, r.status())] += 1
        refused.setdefault(what, set()).add(r.rc == 2)
        if r.crashed or r.rc not in allowed:
            problems.append("%s: %s: %s" % (shown, what, r.describe()))
            return False
        if r.rc == 0 and what in ("functions", "export", "fingerprint"):
            # A damaged file that loads: a warning line for each distinct problem.
            lines = r.err.splitlines()
            prefix = b"qtrell: " + path.encode() + b": warning: "
            if any(not line.startswith(prefix) for line in lines) or len(set(lines)) != len(lines):
                problems.append("%s: %s: exit 0 with lines on stderr that are not distinct warnings: %r"
                                % (shown, what, r.err[:500]))
        if r.rc == 2:
            if r.err.count(b"\n") != 1 or not r.err.endswith(b"\n"):
                problems.append("%s: %s: exit 2 with not exactly one line on stderr: %r"
                                % (shown, what, r.err[:500]))
            elif path.encode() not in r.err:
                problems.append("%s: %s: exit 2, the line does not name the file: %r"
                                % (shown, what, r.err))
            if r.out:
                problems.append("%s: %s: exit 2 with output %r" % (shown, what, r.out[:200]))
            for o in outputs:
                if os.path.exists(o):
                    problems.append("%s: %s: exit 2 but %s was written" % (shown, what, o))
        return True

    def check_listing(r, what):
        """functions and fingerprint: 0, 2, or 1 declining another processor."""
        if check(r, what, (0, 1, 2)) and r.rc == 1 and (
                r.err.count(b"\n") != 1 or b"not metapc" not in r.err or path.encode() not in r.err):
            problems.append("%s: %s: exit 1 without the one line that declines the processor: %r"
                            % (shown, what, r.err[:500]))

    r = run([qtrell, "functions", path], timeout=60)
    check_listing(r, "functions")
    funcs = []
    if r.rc == 0 and not r.crashed:
        try:
            funcs = parse_functions(r.out)
        except ValueError as e:
            problems.append("%s: functions: %s" % (shown, e))
    db = os.path.join(wd, "db.json")
    r = run([qtrell, "export", path, "--output", db], timeout=120)
    check(r, "export", (0, 2), [db])
    exported = r.rc == 0 and not r.crashed
    r = run([qtrell, "fingerprint", path], timeout=120)
    check_listing(r, "fingerprint")
    fp = r
    if exported:
        if not os.path.exists(db):
            problems.append("%s: export: exit 0 but no file" % shown)
        else:
            again = run([qtrell, "fingerprint", db], timeout=120)
            if again.crashed or again.rc != 0:
                problems.append("%s: the exported database does not load: %s" % (shown, again.describe()))
            elif fp.rc == 0 and again.out != fp.out:
                problems.append("%s: fingerprint of the export differs from the binary's" % shown)
            os.unlink(db)
    targets = [None]
    if funcs:
        targets.append(funcs[0][0])
    if address is not None:
        targets.append(address)
    for k, a in enumerate(dict.fromkeys(targets)):
        out = os.path.join(wd, "g%d.gdl" % k)
        cmd = [qtrell, "graph", path, "--output", out]
        if a is not None:
            cmd += ["--address", "0x%x" % a]
        r = run(cmd, timeout=60)
        # Without --address the entry point is the cursor; a file without a usable one
        # is a usage error there (exit 2) though it loads.
        check(r, "graph" if a is not None else "graph at the entry", (0, 1, 2), [out])
        if os.path.exists(out):
            os.unlink(out)
    # Every command loads the same file: it loads for all of them or for none.
    verdicts = {what: v for what, v in refused.items() if what != "graph at the entry"}
    if len(set().union(*verdicts.values())) > 1:
        problems.append("%s: the commands disagree on whether the file loads (exit 2): %s"
                        % (shown, {w: sorted(v) for w, v in verdicts.items()}))
    return problems, statuses


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--flips", type=int, default=120, help="byte-flip mutants per file")
    ap.add_argument("--fields", type=int, default=120, help="hostile-field mutants per file")
    ap.add_argument("--only", action="append", default=[],
                    help="break only the structures whose names start so (repeatable)")
    add_check_arguments(ap, "where mutants that broke a rule are kept")
    args = ap.parse_args()
    qtrell = os.path.abspath(args.qtrell)
    top = tempfile.mkdtemp(prefix="qtrell-malformed-")
    keep = args.keep or os.path.join(top, "kept")
    os.makedirs(keep, exist_ok=True)
    total = collections.Counter()
    bad_mutants = 0
    count = 0
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for fi, f in enumerate(args.files):
            if not os.path.isfile(f):
                print("missing input file: %s" % f)
                return 1
            with open(f, "rb") as h:
                data = h.read()
            rng = random.Random("%d/%s" % (args.seed, os.path.basename(f)))
            r = run([qtrell, "functions", f], timeout=120)
            funcs = parse_functions(r.out) if r.rc == 0 else []
            address = rng.choice(funcs)[0] if funcs else None
            ms = mutants(data, rng, args.flips, args.fields, args.only)

            def one(k):
                desc, edit = ms[k]
                content = edit(data)
                wd = os.path.join(top, "m%d_%d" % (fi, k))
                os.makedirs(wd)
                # The mutant keeps the original's name: the message must name this path.
                p = os.path.join(wd, os.path.basename(f))
                with open(p, "wb") as h:
                    h.write(content)
                problems, statuses = check_mutant(qtrell, p, desc, address, wd)
                if problems:
                    kept = os.path.join(keep, "%s.%d" % (os.path.basename(f), k))
                    shutil.copyfile(p, kept)
                    problems.insert(0, "kept as %s" % kept)
                shutil.rmtree(wd, ignore_errors=True)
                return problems, statuses

            per_file = collections.Counter()
            shown = 0
            bad_here = 0
            for problems, statuses in pool.map(one, range(len(ms))):
                per_file.update(statuses)
                if problems:
                    bad_here += 1
                    if shown < 15:
                        print("  " + "\n  ".join(p.replace("\n", "\n    ") for p in problems))
                        shown += 1
            count += len(ms)
            bad_mutants += bad_here
            total.update(per_file)
            print("%s: %d mutants, %d broke a rule; %s" % (f, len(ms), bad_here,
                                                          dict(sorted(per_file.items()))), flush=True)
    print("total: %d files, %d mutants, %d broke a rule; %s"
          % (len(args.files), count, bad_mutants, dict(sorted(total.items()))))
    if not bad_mutants:
        shutil.rmtree(top, ignore_errors=True)
    return 1 if bad_mutants else 0


if __name__ == "__main__":
    sys.exit(main())
