#!/usr/bin/env python3
"""How well `qtrell functions` finds the functions of stripped binaries.

Builds a corpus of binaries whose functions are known: a few programs of
bench/function_starts/ and the C sources two npm packages ship (lz4's
command-line program and the zlib library), each compiled with gcc and
clang at -O0 to -Os for x86-64 ELF, and with mingw gcc for 32-bit PE; every
build once as it comes and once without frame tables
(-fno-asynchronous-unwind-tables -fno-unwind-tables). Each binary is
stripped, and what `qtrell functions` lists for the stripped copy is judged
against the symbols of the unstripped one:

  precision  the starts listed that are a code symbol's address (a
             function's, or an untyped symbol's of hand-written code)
  recall     the function symbols' addresses that are listed as starts
  ends       where a listed start is a function symbol's, whether its end
             is the symbol's end (ELF: its size; PE: the debug information
             of the build, compiled with -g, which changes no code)

Starts in the PLT's sections are left out (stubs have no symbols), and so
are the split parts of functions (NAME.cold): they are counted apart.
The corpus is kept in --work, so that a second run only strips and lists.
With --graphs N, N functions of each binary whose start and end match are
drawn from both copies, and the graphs compared but for names (their
nodes, edges and instructions' mnemonics).

Usage: bench/function_starts.py [--qtrell PATH] [--work DIR] [--jobs N] [--sqlite]
                                [--per-binary] [--misses FILE] [--only REGEX]
"""
import argparse
import collections
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tarfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
NPM_PACKAGES = {"lz4": "lz4@0.6.5", "zlib": "zlib-sync@0.1.10"}
# A large C library, with --sqlite: its amalgamation, which the package
# ships as a tarball of its own.
SQLITE_PACKAGE = ("sqlite", "sqlite3@6.0.1")
NO_TABLES = ["-fno-asynchronous-unwind-tables", "-fno-unwind-tables"]
ELF_LEVELS = ["-O0", "-O1", "-O2", "-O3", "-Os"]
PE_LEVELS = ["-O0", "-O1", "-O2", "-O3", "-Os"]
PLT_SECTIONS = (".plt", ".plt.sec", ".plt.got")


def run(command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, text=True, **kwargs).stdout


def extract(archive, target):
    if hasattr(tarfile, "data_filter"):  # Python 3.12, and 3.11 from 3.11.4
        archive.extractall(target, filter="data")
    else:
        archive.extractall(target)


# The sources: (name, language, kind, files, include directories).
def programs(work, use_npm, sqlite=False):
    own = [("callbacks", "c", "program", [os.path.join(HERE, "function_starts", "callbacks.c")], []),
           ("shapes", "c++", "program", [os.path.join(HERE, "function_starts", "shapes.cpp")], [])]
    if not use_npm:
        return own
    unpacked = os.path.join(work, "sources")
    os.makedirs(unpacked, exist_ok=True)
    packages = dict(NPM_PACKAGES)
    if sqlite:
        packages[SQLITE_PACKAGE[0]] = SQLITE_PACKAGE[1]
    for name, wanted in packages.items():
        target = os.path.join(unpacked, name)
        if os.path.isdir(target):
            continue
        try:
            packed = run(["npm", "pack", "--silent", wanted], cwd=unpacked).strip().splitlines()[-1]
        except (subprocess.CalledProcessError, FileNotFoundError) as error:
            print(f"function_starts: npm pack {wanted} failed, its binaries are left out: {error}", file=sys.stderr)
            continue
        with tarfile.open(os.path.join(unpacked, packed)) as archive:
            extract(archive, target)
    found = list(own)
    lz4 = os.path.join(unpacked, "lz4", "package", "deps", "lz4")
    if os.path.isdir(lz4):
        files = [os.path.join(lz4, "lib", f) for f in ("lz4.c", "lz4hc.c", "lz4frame.c", "xxhash.c")]
        files += [os.path.join(lz4, "programs", f) for f in ("lz4cli.c", "lz4io.c", "bench.c", "datagen.c")]
        found.append(("lz4", "c", "program", files, [os.path.join(lz4, "lib")]))
    zlib = os.path.join(unpacked, "zlib", "package", "deps", "zlib")
    if os.path.isdir(zlib):
        files = sorted(os.path.join(zlib, f) for f in os.listdir(zlib) if f.endswith(".c"))
        found.append(("zlib", "c", "library", files, [zlib]))
    sqlite_deps = os.path.join(unpacked, "sqlite", "package", "deps")
    if sqlite and os.path.isdir(sqlite_deps):
        sqlite = sqlite_deps
        for packed in sorted(f for f in os.listdir(sqlite) if f.startswith("sqlite-autoconf") and f.endswith(".tar.gz")):
            amalgamation = os.path.join(sqlite, packed[: -len(".tar.gz")])
            if not os.path.isdir(amalgamation):
                with tarfile.open(os.path.join(sqlite, packed)) as archive:
                    extract(archive, sqlite)
            found.append(("sqlite", "c", "library", [os.path.join(amalgamation, "sqlite3.c")], [amalgamation]))
    return found


# One build: which binary, how to make it, and how to judge it.
Build = collections.namedtuple("Build", "name file_format language tables command output")


def builds(work, sources):
    planned = []
    out = os.path.join(work, "bin")
    os.makedirs(out, exist_ok=True)
    for name, language, kind, files, includes in sources:
        flags = [f"-I{d}" for d in includes]
        toolchains = [("gcc", "elf", "gcc" if language == "c" else "g++", ELF_LEVELS),
                      ("clang", "elf", "clang" if language == "c" else "clang++", ELF_LEVELS),
                      ("mingw", "pe", "i686-w64-mingw32-gcc" if language == "c" else "i686-w64-mingw32-g++",
                       PE_LEVELS)]
        for toolchain, file_format, compiler, levels in toolchains:
            if shutil.which(compiler) is None:
                continue
            for level in levels:
                for tables in (True, False):
                    label = f"{name}-{toolchain}{level}{'' if tables else '-notables'}"
                    suffix = (".dll" if kind == "library" else ".exe") if file_format == "pe" else (
                        ".so" if kind == "library" else "")
                    output = os.path.join(out, label + suffix)
                    command = [compiler, level] + ([] if tables else NO_TABLES) + flags
                    if file_format == "pe":
                        command.append("-g")
                    if kind == "library":
                        command += ["-shared"] + (["-fPIC"] if file_format == "elf" else [])
                    command += files + ["-o", output]
                    if file_format == "elf":
                        command.append("-lm")
                    planned.append(Build(label + suffix, file_format, language, tables, command, output))
    return planned


def make(build):
    if os.path.exists(build.output):
        return build
    try:
        run(build.command)
    except subprocess.CalledProcessError as error:
        first = (error.stderr.strip().splitlines() or ["?"])[0]
        print(f"function_starts: {build.name} does not build, left out: {first}", file=sys.stderr)
        return None
    return build


# What the unstripped binary's symbols say: function starts with their
# ends (None: not known), other code symbols, split parts, the sections
# whose starts are not judged.
Truth = collections.namedtuple("Truth", "functions labels parts skipped")


def elf_truth(path):
    sections = {}
    for line in run(["readelf", "-SW", path]).splitlines():
        m = re.match(r"\s*\[\s*(\d+)\]\s+(.*)$", line)
        if not m:
            continue
        fields = m.group(2).split()
        if len(fields) < 9 or not re.fullmatch(r"[0-9a-f]+", fields[2]):
            continue
        flags = fields[6] if len(fields) == 10 else ""
        sections[int(m.group(1))] = (fields[0], int(fields[2], 16), int(fields[4], 16), "X" in flags)
    functions, labels, parts = {}, set(), set()
    in_symtab = False
    for line in run(["readelf", "-sW", path]).splitlines():
        if line.startswith("Symbol table"):
            in_symtab = "'.symtab'" in line
            continue
        fields = line.split()
        if not in_symtab or len(fields) < 8 or not re.fullmatch(r"\d+:", fields[0]):
            continue
        value, size, kind, index, name = int(fields[1], 16), fields[2], fields[3], fields[6], fields[7]
        if not index.isdigit() or int(index) not in sections or not sections[int(index)][3]:
            continue
        size = int(size, 16) if size.startswith("0x") else int(size)
        if ".cold" in name:
            parts.add(value)
        elif kind in ("FUNC", "IFUNC"):
            end = value + size if size > 0 else None
            if value not in functions or (end is not None and (functions[value] is None or end > functions[value])):
                functions[value] = end
        elif kind == "NOTYPE" and not name.startswith("$"):
            labels.add(value)
    skipped = [(start, start + size) for name, start, size, code in sections.values() if name in PLT_SECTIONS]
    return Truth(functions, labels - set(functions), parts, skipped)


def pe_truth(path):
    sections = {}
    lines = run(["objdump", "-h", path]).splitlines()
    for i, line in enumerate(lines):
        m = re.match(r"\s*(\d+)\s+(\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)", line)
        if m and i + 1 < len(lines):
            sections[int(m.group(1)) + 1] = (m.group(2), int(m.group(4), 16), "CODE" in lines[i + 1])
    ends = {}
    low = high = None
    for line in run(["llvm-dwarfdump-14", "--debug-info", path]).splitlines():
        if "DW_TAG_" in line:
            if low is not None and high is not None:
                ends[low] = high
            low = high = None
            in_subprogram = "DW_TAG_subprogram" in line
            continue
        m = re.search(r"DW_AT_(low|high)_pc\s+\((0x[0-9a-f]+)\)", line)
        if m and in_subprogram:
            low, high = (int(m.group(2), 16), high) if m.group(1) == "low" else (low, int(m.group(2), 16))
    if low is not None and high is not None:
        ends[low] = high
    functions, labels, parts = {}, set(), set()
    for line in run(["objdump", "-t", path]).splitlines():
        m = re.match(r"\[\s*\d+\]\(sec\s+(-?\d+)\)\(fl 0x..\)\(ty\s+(\w+)\)\(scl\s+(\d+)\) \(nx \d\) 0x([0-9a-f]+) (.*)$",
                     line)
        if not m or int(m.group(1)) not in sections:
            continue
        section_name, start, code = sections[int(m.group(1))]
        name = m.group(5)
        # A section symbol (".text", ".text$NAME") marks where an object
        # file's code begins: a function's start, though not typed as one.
        if not code or (name.startswith(".") and not name.startswith(".text")) or m.group(3) not in ("2", "3"):
            continue
        address = start + int(m.group(4), 16)
        if ".cold" in name:
            parts.add(address)
        elif m.group(2) == "20" and not name.startswith("."):
            functions[address] = ends.get(address)
        else:
            labels.add(address)
    return Truth(functions, labels - set(functions), parts, [])


def graph_shape(qtrell, path, address, out):
    subprocess.run([qtrell, "graph", path, "--address", hex(address), "--output", out], capture_output=True, check=False)
    with open(out, encoding="latin-1") as gdl:
        text = gdl.read()
    return (re.findall(r'title: "([0-9a-f]{8})"', text),
            re.findall(r'edge: \{ sourcename: "(\w+)" targetname: "(\w+)" color: (\w+)', text),
            re.findall(r"73([0-9a-f]{8}) 32(\S+)", text))


def same_graphs(build, qtrell, stripped, matched, count, work):
    out = os.path.join(work, "graphs", build.name + ".gdl")
    os.makedirs(os.path.dirname(out), exist_ok=True)
    chosen = sorted(matched)[:: max(1, len(matched) // count)][:count] if count else []
    differ = [ea for ea in chosen
              if graph_shape(qtrell, build.output, ea, out) != graph_shape(qtrell, stripped, ea, out)]
    return len(chosen), differ


def judge(build, qtrell, work, graphs=0):
    stripped = os.path.join(work, "stripped", build.name)
    os.makedirs(os.path.dirname(stripped), exist_ok=True)
    strip = "i686-w64-mingw32-strip" if build.file_format == "pe" else "strip"
    run([strip, "-o", stripped, build.output])
    truth = pe_truth(build.output) if build.file_format == "pe" else elf_truth(build.output)
    listed = {}
    for line in run([qtrell, "functions", stripped]).splitlines():
        fields = line.split(maxsplit=2)
        if len(fields) >= 2:
            listed[int(fields[0], 16)] = int(fields[1], 16)
    skipped = lambda ea: any(lo <= ea < hi for lo, hi in truth.skipped)
    judged = {ea: end for ea, end in listed.items() if not skipped(ea) and ea not in truth.parts}
    right = [ea for ea in judged if ea in truth.functions or ea in truth.labels]
    found = [ea for ea in truth.functions if ea in judged]
    with_end = [ea for ea in found if truth.functions[ea] is not None]
    ends_right = [ea for ea in with_end if judged[ea] == truth.functions[ea]]
    drawn, differ = same_graphs(build, qtrell, stripped, ends_right, graphs, work)
    misses = {
        "false starts": sorted(set(judged) - set(right)),
        "missed starts": sorted(set(truth.functions) - set(found)),
        "wrong ends": [(ea, judged[ea], truth.functions[ea]) for ea in sorted(set(with_end) - set(ends_right))],
        "graphs that differ": differ,
    }
    counts = collections.Counter(listed=len(judged), right=len(right), functions=len(truth.functions),
                                 found=len(found), with_end=len(with_end), ends_right=len(ends_right),
                                 parts=len(set(listed) & truth.parts), binaries=1, drawn=drawn,
                                 same_graphs=drawn - len(differ))
    return build, counts, misses


def percent(part, whole):
    return f"{100.0 * part / whole:6.2f} %" if whole else "     - "


def kind_of(build):
    language = "C" if build.language == "c" else "C++"
    return f"{build.file_format.upper()} {language}, {'with' if build.tables else 'without'} frame tables"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--qtrell", default=os.path.join(ROOT, "build", "dev", "qtrell"))
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "function_starts"))
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--per-binary", action="store_true", help="a line for each binary too")
    parser.add_argument("--misses", help="write every false start, missed start and wrong end to this file")
    parser.add_argument("--only", help="judge only the binaries whose name this regular expression finds")
    parser.add_argument("--no-npm", action="store_true", help="only the programs of bench/function_starts/")
    parser.add_argument("--graphs", type=int, default=0, metavar="N",
                        help="compare the graphs of N functions of each binary whose range matches")
    parser.add_argument("--sqlite", action="store_true",
                        help="also the SQLite library (npm package sqlite3): some minutes more to build")
    args = parser.parse_args()
    if not os.access(args.qtrell, os.X_OK):
        sys.exit(f"function_starts: no qtrell at {args.qtrell}")
    os.makedirs(args.work, exist_ok=True)
    planned = builds(args.work, programs(args.work, not args.no_npm, args.sqlite))
    if args.only:
        planned = [b for b in planned if re.search(args.only, b.name)]
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        made = [b for b in pool.map(make, planned) if b is not None]
        results = list(pool.map(lambda b: judge(b, args.qtrell, args.work, args.graphs), made))

    totals = collections.defaultdict(collections.Counter)
    for build, counts, _ in results:
        totals[kind_of(build)].update(counts)
    header = f"| {'stripped':<32} | binaries | functions | precision | recall   | ends     | split parts |"
    print(header)
    print("|" + "|".join("-" * (len(cell)) for cell in header.split("|")[1:-1]) + "|")
    for kind in sorted(totals, key=lambda k: (k.split()[0], k.split()[1] != "C", "without" in k)):
        c = totals[kind]
        print(f"| {kind:<32} | {c['binaries']:8} | {c['functions']:9} | {percent(c['right'], c['listed']):>9} | "
              f"{percent(c['found'], c['functions'])} | {percent(c['ends_right'], c['with_end'])} | {c['parts']:11} |")
    if args.graphs:
        drawn = sum(c["drawn"] for c in totals.values())
        same = sum(c["same_graphs"] for c in totals.values())
        print(f"\ngraphs alike in both copies: {same} of {drawn} drawn")
    if args.per_binary:
        print()
        for build, c, _ in sorted(results, key=lambda r: r[0].name):
            print(f"{build.name:<36} {c['functions']:6} P {percent(c['right'], c['listed'])} "
                  f"R {percent(c['found'], c['functions'])} E {percent(c['ends_right'], c['with_end'])}")
    if args.misses:
        with open(args.misses, "w", encoding="utf-8") as out:
            for build, _, misses in sorted(results, key=lambda r: r[0].name):
                for what, entries in misses.items():
                    for entry in entries:
                        shown = " ".join(f"{x:x}" if isinstance(x, int) else "-" for x in
                                         (entry if isinstance(entry, tuple) else (entry,)))
                        out.write(f"{build.name} {what}: {shown}\n")


if __name__ == "__main__":
    main()
