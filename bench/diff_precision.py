#!/usr/bin/python3
"""Precision and recall of `qtrell diff --ignore-names --json`, with the
functions' names as the ground truth.

    bench/diff_precision.py REPORT [--by-similarity]
    bench/diff_precision.py --goals [--qtrell PATH] [--cache DIR] [--only REGEX]
                            [--diff-option=OPTION ...] [--no-timing]

A pair counts for precision when both its functions have a name of the
file's own (not a made-up sub_...) held by one function only on its side;
it is right when the two names are equal but for their symbol versions
(foo@@LLVM_14 is foo@@LLVM_15 in the next release) and the suffixes gcc
gives the copies it makes of a function (foo.isra.0, foo.constprop.0, and
foo.part.0, foo.cold for its split parts): between optimisation levels
and compilers, `usage` and `usage.isra.0` are one function of the source.
The pairs there are to find are the names held once on each side (so
compared); recall is the share of them found.
Precision and recall are given per round, then overall; with --by-similarity
also per tenth of similarity in rounds 4 and 5 (to choose round 5's
threshold and round 4's floor).

With --goals, the pairs of builds of diff_pairs.py are fetched or built into
--cache (default ~/.cache/qtrell-bench, outside the repository), diffed,
and judged against the goals:

  named precision  with names: of the pairs of two own names, the share
                   whose names are equal (goal 1.0)
  precision, recall  with --ignore-names, as above (goal: recall of at
                   least 0.95 between builds of one compiler; -O2 against
                   -O3 precision 0.98, recall 0.75; gcc against clang
                   precision 0.9)
  names-to         for builds of our own, NEW stripped and named from
                   OLD by `diff --names-to`, judged by NEW's own symbols
  fix rank         where a one-line fix was built in, its function's place
                   among the changed pairs, least similar first (goal: 5
                   at most)
  time             on files above 1 MB, the CPU time (user + system) of
                   the diff against that of the two fingerprint runs,
                   alternating, the least of two of each (goal: at most
                   1.5), with the load average at the time
"""
import argparse
import collections
import json
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
MADE_UP = re.compile(r"^sub_[0-9A-F]+$")
COPY_SUFFIX = re.compile(r"(\.(isra|constprop|part|cold|lto_priv|localalias)(\.[0-9]+)?)+$")


SYMBOL_VERSION = re.compile(r"@@?[^@]*$")


def source_name(name):
    """A function's name without its symbol version (foo@@LLVM_14 is
    foo@@LLVM_15 in the next release) and the suffixes of gcc's copies."""
    return COPY_SUFFIX.sub("", SYMBOL_VERSION.sub("", name))


def own(name):
    return name is not None and name != "" and not MADE_UP.match(name)


def read_entries(lines):
    return [e for e in (json.loads(line) for line in lines if line.strip()) if e["kind"] != "summary"]


class Judged:
    """The pairs of a report judged by their names, per round and per tenth
    of similarity."""

    def __init__(self, entries):
        counts = {"old": collections.Counter(), "new": collections.Counter()}
        for e in entries:
            for side in ("old", "new"):
                if e[side] is not None and own(e[side]["name"]):
                    counts[side][e[side]["name"]] += 1
        self.unique = {side: {n for n, c in counts[side].items() if c == 1} for side in counts}
        sources = {side: collections.Counter(source_name(n) for n in counts[side].elements()) for side in counts}
        held_once = {side: {n for n, c in sources[side].items() if c == 1} for side in counts}
        self.to_find = held_once["old"] & held_once["new"]
        self.judged = collections.Counter()
        self.right = collections.Counter()
        self.found = collections.Counter()
        # (round, tenth) -> [pairs, right]
        self.buckets = collections.defaultdict(lambda: [0, 0])
        for e in entries:
            if e["kind"] not in ("identical", "changed", "stub"):
                continue
            old_name, new_name = e["old"]["name"], e["new"]["name"]
            if old_name not in self.unique["old"] or new_name not in self.unique["new"]:
                continue
            r = e["round"]
            good = source_name(old_name) == source_name(new_name)
            self.judged[r] += 1
            self.right[r] += good
            self.found[r] += good and source_name(old_name) in self.to_find
            bucket = self.buckets[(r, min(int(e["similarity"] * 10), 9))]
            bucket[0] += 1
            bucket[1] += good

    def precision(self):
        return sum(self.right.values()) / max(sum(self.judged.values()), 1)

    def recall(self):
        return sum(self.found.values()) / max(len(self.to_find), 1)

    def print_rounds(self):
        print(f"names to find: {len(self.to_find)}")
        print("round  pairs judged  right  precision  recall")
        for r in sorted(self.judged):
            print(f"{r:5}  {self.judged[r]:12}  {self.right[r]:5}  {self.right[r] / self.judged[r]:9.4f}"
                  f"  {self.found[r] / max(len(self.to_find), 1):6.4f}")
        print(f"  all  {sum(self.judged.values()):12}  {sum(self.right.values()):5}  {self.precision():9.4f}"
              f"  {self.recall():6.4f}")


def print_by_similarity(buckets, rounds=(5, 4)):
    for r in rounds:
        print(f"round {r} by similarity: from  pairs judged  right  precision")
        for (bucket_round, tenth), (n, good) in sorted(buckets.items()):
            if bucket_round == r:
                print(f"  {tenth / 10:.1f}  {n:12}  {good:5}  {good / n:9.4f}")


def report_main(args):
    with open(args.report, encoding="utf-8") as lines:
        judged = Judged(read_entries(lines))
    judged.print_rounds()
    if args.by_similarity:
        print_by_similarity(judged.buckets)
    return 0


# The goals' run: fetching and building the pairs lives in diff_pairs.py.


def cpu_seconds(command, output=subprocess.DEVNULL):
    """The user + system CPU seconds of a command (its children included)."""
    with tempfile.NamedTemporaryFile("r") as times:
        subprocess.run(["/usr/bin/time", "-f", "%U %S", "-o", times.name] + command, check=True, stdout=output)
        user, system = times.read().split()[-2:]
    return float(user) + float(system)


def load_average():
    with open("/proc/loadavg", encoding="ascii") as f:
        return float(f.read().split()[0])


def diff_json(qtrell, old, new, options):
    done = subprocess.run([qtrell, "diff", old, new, "--json"] + options, check=True, capture_output=True, text=True)
    return read_entries(done.stdout.splitlines())


def named_precision(entries):
    """With names: the pairs of two own names held once, and the share of
    them whose names are equal."""
    judged = Judged(entries)
    return sum(judged.judged.values()), judged.precision()


def fix_rank(entries, name):
    """The place of `name`'s pair among the changed pairs, least similar
    first (address order among equals, as --sort similarity gives it)."""
    changed = [e for e in entries if e["kind"] == "changed"]
    changed.sort(key=lambda e: e["similarity"])
    for place, e in enumerate(changed, 1):
        if e["old"]["name"] == name:
            return place
    return None


def listing(qtrell, path):
    """start -> name, from `qtrell functions`."""
    done = subprocess.run([qtrell, "functions", path], check=True, capture_output=True, text=True)
    return {start: name for start, _end, name in (line.split(" ", 2) for line in done.stdout.splitlines())}


def names_to(qtrell, old, new, options, work):
    """NEW stripped, named from OLD: (precision, recall, named) with NEW's
    symbols as truth, over the functions whose name OLD holds and that the
    stripped copy does not name itself."""
    stripped, written = os.path.join(work, "stripped"), os.path.join(work, "named.json")
    subprocess.run(["strip", "--strip-all", "-o", stripped, new], check=True)
    subprocess.run([qtrell, "diff", old, stripped, "--names-to", written] + options, check=True,
                   capture_output=True)
    truth, before, after = listing(qtrell, new), listing(qtrell, stripped), listing(qtrell, written)
    old_names = set(listing(qtrell, old).values())
    asked = [s for s, n in truth.items() if n in old_names and MADE_UP.match(before.get(s, ""))]
    given = [s for s, n in after.items() if n != before.get(s)]
    right = [s for s in given if truth.get(s) == after[s]]
    found = [s for s in asked if after.get(s) == truth[s]]
    return len(right) / max(len(given), 1), len(found) / max(len(asked), 1), len(given)


def timing(qtrell, old, new, options):
    """(diff CPU, two fingerprints' CPU, load average): the least of two
    runs of each, alternating."""
    diffs, prints, loads = [], [], []
    for _ in range(2):
        loads.append(load_average())
        prints.append(cpu_seconds([qtrell, "fingerprint", old]) + cpu_seconds([qtrell, "fingerprint", new]))
        diffs.append(cpu_seconds([qtrell, "diff", old, new, "--ignore-names", "--json"] + options))
        loads.append(load_average())
    return min(diffs), min(prints), max(loads)


def goals_main(args):
    sys.path.insert(0, HERE)
    import diff_pairs  # the pairs of builds, fetched or built into the cache
    pairs = diff_pairs.pairs(os.path.expanduser(args.cache))
    if args.only:
        pairs = [p for p in pairs if re.search(args.only, p.name)]
    options = args.diff_option or []
    buckets = collections.defaultdict(lambda: collections.defaultdict(lambda: [0, 0]))
    print("| pair | relation | size (KB) | named pairs | named precision | precision | recall | names-to"
          " precision | names-to recall | fix rank | diff CPU s | fingerprints CPU s | ratio | load |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    for p in pairs:
        size = max(os.path.getsize(p.old), os.path.getsize(p.new))
        with_names = diff_json(args.qtrell, p.old, p.new, options)
        named_count, named_prec = named_precision(with_names)
        blind = diff_json(args.qtrell, p.old, p.new, ["--ignore-names"] + options)
        judged = Judged(blind)
        for key, (n, good) in judged.buckets.items():
            buckets[p.relation][key][0] += n
            buckets[p.relation][key][1] += good
        cells = [p.name, p.relation, f"{size // 1024}", f"{named_count}", f"{named_prec:.4f}",
                 f"{judged.precision():.4f}", f"{judged.recall():.4f}"]
        if p.stripped_truth:
            with tempfile.TemporaryDirectory() as work:
                prec, rec, _named = names_to(args.qtrell, p.old, p.new, options, work)
            cells += [f"{prec:.4f}", f"{rec:.4f}"]
        else:
            cells += ["-", "-"]
        if p.fixed:
            cells.append(f"{fix_rank(with_names, p.fixed)} (blind {fix_rank(blind, p.fixed)})")
        else:
            cells.append("-")
        if size > 1024 * 1024 and not args.no_timing:
            diff_cpu, prints_cpu, load = timing(args.qtrell, p.old, p.new, options)
            cells += [f"{diff_cpu:.2f}", f"{prints_cpu:.2f}", f"{diff_cpu / prints_cpu:.2f}", f"{load:.1f}"]
        else:
            cells += ["-", "-", "-", f"{load_average():.1f}"]
        print("| " + " | ".join(cells) + " |", flush=True)
    for relation, by_bucket in sorted(buckets.items()):
        print(f"\n== {relation}, per round and tenth of similarity")
        print_by_similarity(by_bucket)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("report", nargs="?", help="the JSON Lines of qtrell diff --ignore-names --json")
    parser.add_argument("--by-similarity", action="store_true")
    parser.add_argument("--goals", action="store_true", help="diff the pairs of diff_pairs.py and judge the goals")
    parser.add_argument("--qtrell", default="build/release/qtrell")
    parser.add_argument("--cache", default="~/.cache/qtrell-bench", help="where downloads and builds are kept")
    parser.add_argument("--only", help="only the pairs whose name this regular expression finds")
    parser.add_argument("--diff-option", action="append", help="an option for every diff (--neighbour-floor=0)")
    parser.add_argument("--no-timing", action="store_true", help="leave out the time runs")
    args = parser.parse_args()
    if args.goals:
        return goals_main(args)
    if args.report is None:
        parser.error("a REPORT, or --goals")
    return report_main(args)


if __name__ == "__main__":
    sys.exit(main())
