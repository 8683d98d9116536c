#!/usr/bin/python3
"""Compares what two builds of qtrell print for the same files, byte for
byte: `functions` (as text and as --json) of a few hundred binaries of this
machine, and the graphs of a sample of their functions. For a change that
must not change any output (a faster path, say), run with the build before
it and the build after it.

Usage: bench/compare_builds.py [--graphs N] [--jobs J] [--list FILE] BEFORE AFTER [FILE...]

Without FILEs it takes up to 60 shared libraries from
/usr/lib/x86_64-linux-gnu, up to 60 object files taken out of its static
archives (whose symbols give every function's size), up to 60 programs
from /usr/bin, up to 120
Wine DLLs and up to 20 of /usr/lib/debug's files, spread over their sizes
(the largest of each left out beyond 40 MB). --graphs N (default 0) also
draws, in every Nth file, three of its functions (the first, the largest
and one in the middle) with each build and compares the GDL files. Each
run's standard output, standard error and exit status are compared; the
script prints one line per difference and a count of what it compared,
and exits with 1 when anything differed.
"""

import argparse
import concurrent.futures
import os
import subprocess
import sys
import tempfile

LIMIT = 40 * 1024 * 1024


def spread(paths, count):
    """Up to `count` of the paths, evenly over their sizes."""
    sized = sorted((os.path.getsize(p), p) for p in paths if os.path.getsize(p) <= LIMIT)
    if len(sized) <= count:
        return [p for _, p in sized]
    step = len(sized) / count
    return [sized[int(i * step)][1] for i in range(count)]


def is_elf(path):
    try:
        with open(path, "rb") as f:
            head = f.read(8)
    except OSError:
        return False
    return head.startswith(b"\x7fELF") or head.startswith(b"!<arch>\n")


def regular_files(folder, recursive=False):
    found = []
    if not os.path.isdir(folder):
        return found
    if recursive:
        for root, _dirs, names in os.walk(folder):
            found.extend(os.path.join(root, n) for n in names)
    else:
        found = [os.path.join(folder, n) for n in os.listdir(folder)]
    return [p for p in found if os.path.isfile(p) and not os.path.islink(p)]


def object_files(archives, work, count):
    """Up to `count` members of the archives, taken out into `work`."""
    members = []
    for i, archive in enumerate(archives):
        folder = os.path.join(work, f"archive-{i}")
        os.mkdir(folder)
        if subprocess.run(["ar", "x", archive], cwd=folder, capture_output=True).returncode == 0:
            members += [p for p in regular_files(folder) if p.endswith(".o") and is_elf(p)]
    return spread(members, count)


def machine_files(work):
    wine = []
    for folder in ("/usr/lib/i386-linux-gnu/wine/i386-windows", "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows",
                   "/usr/lib/wine/i386-windows", "/usr/lib/wine/x86_64-windows"):
        wine += [p for p in regular_files(folder) if p.endswith((".dll", ".exe"))]
    here = regular_files("/usr/lib/x86_64-linux-gnu")
    shared = [p for p in here if ".so" in os.path.basename(p) and is_elf(p)]
    archives = spread([p for p in here if p.endswith(".a") and is_elf(p)], 30)
    programs = [p for p in regular_files("/usr/bin") if is_elf(p)]
    debug = [p for p in regular_files("/usr/lib/debug", recursive=True) if is_elf(p)]
    return (spread(shared, 60) + object_files(archives, work, 60) + spread(programs, 60) + spread(wine, 120) +
            spread(debug, 20))


def run(command):
    done = subprocess.run(command, capture_output=True, timeout=600)
    return done.returncode, done.stdout, done.stderr


def compared(before, after, words):
    """The difference between the two builds' runs of the same words, or None."""
    a = run([before] + words)
    b = run([after] + words)
    if a == b:
        return None
    what = [name for name, x, y in zip(("status", "output", "errors"), a, b) if x != y]
    return " ".join(words) + ": " + ", ".join(what) + " differ"


def graph_starts(listing):
    lines = listing.decode("utf-8", "replace").splitlines()
    if not lines:
        return []
    sizes = [(int(l.split()[1], 16) - int(l.split()[0], 16), l.split()[0]) for l in lines]
    picked = {lines[0].split()[0], max(sizes)[1], lines[len(lines) // 2].split()[0]}
    return sorted(picked)


def compare_graphs(before, after, path, work):
    status, listing, _ = run([before, "functions", path])
    if status != 0:
        return 0, []
    differences = []
    count = 0
    for start in graph_starts(listing):
        outputs = []
        # One name for both, as the command prints the name it wrote.
        out = os.path.join(work, f"{abs(hash(path))}-{start}.gdl")
        for build in (before, after):
            result = run([build, "graph", path, "--address", "0x" + start, "--output", out])
            body = open(out, "rb").read() if os.path.exists(out) else b""
            if os.path.exists(out):
                os.remove(out)
            outputs.append((result, body))
        count += 1
        if outputs[0] != outputs[1]:
            differences.append(f"graph {path} --address 0x{start}: differs")
    return count, differences


def compare_file(before, after, path, graphs, work):
    differences = []
    for words in (["functions", path], ["functions", path, "--json"]):
        d = compared(before, after, words)
        if d:
            differences.append(d)
    graph_count = 0
    if graphs:
        graph_count, graph_differences = compare_graphs(before, after, path, work)
        differences += graph_differences
    return path, graph_count, differences


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("files", nargs="*")
    parser.add_argument("--graphs", type=int, default=0, help="draw three functions of every Nth file")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--list", help="a file naming the files to compare, one a line")
    arguments = parser.parse_args()
    failed = False
    graph_total = 0
    with tempfile.TemporaryDirectory() as work, concurrent.futures.ThreadPoolExecutor(arguments.jobs) as pool:
        files = list(arguments.files)
        if arguments.list:
            files += [line.rstrip("\n") for line in open(arguments.list) if line.strip()]
        files = files or machine_files(work)
        jobs = [pool.submit(compare_file, arguments.before, arguments.after, path,
                            arguments.graphs > 0 and i % arguments.graphs == 0, work)
                for i, path in enumerate(files)]
        for job in jobs:
            path, graph_count, differences = job.result()
            graph_total += graph_count
            for d in differences:
                failed = True
                print(d)
    print(f"compared: {len(files)} files (functions, text and --json), {graph_total} graphs;"
          f" {'differences above' if failed else 'no differences'}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
