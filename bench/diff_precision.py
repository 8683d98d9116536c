#!/usr/bin/env python3
"""Precision and recall of `qtrell diff --ignore-names --json`, with the
functions' names as the ground truth.

A pair counts for precision when both its functions have a name of the
file's own (not a made-up sub_...) held by one function only on its side;
it is right when the two names are equal. The pairs there are to find are
the names held once on each side; recall is the share of them found.
Precision and recall are given per round, then overall; with --by-similarity
also per tenth of similarity in round 5 (to choose its threshold).
"""
import argparse
import collections
import json
import re
import sys

MADE_UP = re.compile(r"^sub_[0-9A-F]+$")


def own(name):
    return name is not None and name != "" and not MADE_UP.match(name)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("report", help="the JSON Lines of qtrell diff --ignore-names --json")
    parser.add_argument("--by-similarity", action="store_true")
    args = parser.parse_args()

    entries = []
    with open(args.report, encoding="utf-8") as lines:
        for line in lines:
            entry = json.loads(line)
            if entry["kind"] != "summary":
                entries.append(entry)

    counts = {"old": collections.Counter(), "new": collections.Counter()}
    for e in entries:
        for side in ("old", "new"):
            if e[side] is not None and own(e[side]["name"]):
                counts[side][e[side]["name"]] += 1
    unique = {side: {n for n, c in counts[side].items() if c == 1} for side in counts}
    to_find = unique["old"] & unique["new"]

    judged = collections.Counter()
    right = collections.Counter()
    found = collections.Counter()
    buckets = collections.defaultdict(lambda: [0, 0])
    for e in entries:
        if e["kind"] not in ("identical", "changed", "stub"):
            continue
        old_name, new_name = e["old"]["name"], e["new"]["name"]
        if old_name not in unique["old"] or new_name not in unique["new"]:
            continue
        r = e["round"]
        judged[r] += 1
        good = old_name == new_name
        right[r] += good
        found[r] += good and old_name in to_find
        if r == 5:
            bucket = buckets[min(int(e["similarity"] * 10), 9)]
            bucket[0] += 1
            bucket[1] += good

    print(f"names to find: {len(to_find)}")
    print("round  pairs judged  right  precision  recall")
    for r in sorted(judged):
        print(f"{r:5}  {judged[r]:12}  {right[r]:5}  {right[r] / judged[r]:9.4f}  {found[r] / len(to_find):6.4f}")
    total_judged, total_right, total_found = sum(judged.values()), sum(right.values()), sum(found.values())
    print(f"  all  {total_judged:12}  {total_right:5}  {total_right / max(total_judged, 1):9.4f}"
          f"  {total_found / max(len(to_find), 1):6.4f}")
    if args.by_similarity:
        print("round 5 by similarity: from  pairs judged  right  precision")
        for b in sorted(buckets):
            n, good = buckets[b]
            print(f"  {b / 10:.1f}  {n:12}  {good:5}  {good / n:9.4f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
