#!/usr/bin/python3
"""How well an index of one build names another, stripped build.

    bench/index_build_names.py --qtrell build/release/qtrell OLD NEW

OLD is indexed with its names; NEW is stripped, searched, and written
with names from the index (`search --names-to`). With NEW's own symbols
as truth, over the functions whose name OLD holds too:
- names-to recall: the share that got a name, and precision: the share
  of those named rightly;
- search top-1: the share whose best match bears its own name.
"""

import argparse
import json
import pathlib
import sys
import tempfile

from qtrell_listing import functions, run


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--qtrell", required=True)
    parser.add_argument("old")
    parser.add_argument("new")
    args = parser.parse_args()
    q = args.qtrell
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        stripped, index, named = work / "stripped", work / "old.qidx", work / "named.json"
        run(["strip", "-o", str(stripped), args.new])
        run([q, "index", "add", str(index), args.old])
        run([q, "search", str(index), str(stripped), "--names-to", str(named)])
        searched = run([q, "search", str(index), str(stripped), "--json", "--top", "1", "--min-similarity", "0"])
        truth, got = functions(q, args.new), functions(q, str(named))
        stripped_names = functions(q, str(stripped))
        old_names = set(functions(q, args.old).values())
    # Only the functions the stripped file does not name itself.
    asked = [s for s, n in truth.items() if n in old_names and stripped_names.get(s, "").startswith("sub_")]
    named_ones = [s for s in asked if not got.get(s, "sub_").startswith("sub_")]
    right = [s for s in named_ones if got[s] == truth[s]]
    best = {}
    for line in searched.splitlines():
        found = json.loads(line)
        if found["matches"]:
            best[found["start"]] = found["matches"][0]["name"]
    top1 = [s for s in asked if best.get(s) == truth[s]]
    print(f"functions asked: {len(asked)}")
    print(f"names-to: {len(named_ones)} named, {len(right)} rightly: precision "
          f"{len(right) / max(1, len(named_ones)):.3f}, recall {len(right) / max(1, len(asked)):.3f}")
    print(f"search top-1: {len(top1) / max(1, len(asked)):.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
