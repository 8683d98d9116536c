#!/usr/bin/env bash
# Time and peak memory of `qtrell render` on generated hostile GDL files:
# one label line of 1, 2.5, 5 and 10 million bytes (to SVG and .json),
# one label of 12.5 million short lines, and 1,250 labels of 10,000 lines
# (to .json). The goals: time that grows with the line's length (10 M at
# most 15 times 1 M), and peak memory of at most 4 times the GDL file.
#
# Usage: bench/hostile_labels.sh [QTRELL]   (default build/release/qtrell)
set -euo pipefail

qtrell=${1:-build/release/qtrell}
[[ -x $qtrell ]] || { echo "hostile_labels: no qtrell at $qtrell" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
for n in (1_000_000, 2_500_000, 5_000_000, 10_000_000):
    with open(f"{work}/line{n}.gdl", "w") as f:
        f.write('graph: { node: { title: "a" label: "' + "mov eax, ebx ; x" * (n // 16) + '" } }\n')
with open(f"{work}/lines.gdl", "w") as f:
    f.write('graph: { node: { title: "a" label: "' + "abc\\n" * 12_500_000 + '" } }\n')
label = "abc\\n" * 10_000
with open(f"{work}/labels.gdl", "w") as f:
    f.write("graph: {\n" + "".join(f'node: {{ title: "n{i}" label: "{label}" }}\n' for i in range(1250)) + "}\n")
PY

status=0
# Prints "SECONDS KB" of one render.
measure() { /usr/bin/time -f "%e %M" "$qtrell" render "$1" -o "$2" 2>&1 >/dev/null | tail -1; }
first=""
for n in 1000000 2500000 5000000 10000000; do
  read -r seconds kb < <(measure "$work/line$n.gdl" "$work/line$n.svg")
  echo "line of $n bytes to SVG: $seconds s, $((kb / 1024)) MB"
  [[ -z $first ]] && first=$seconds
done
if python3 -c "import sys; sys.exit(0 if float('$seconds') <= 15 * max(float('$first'), 0.01) else 1)"; then :; else
  echo "hostile_labels: 10 M took more than 15 times 1 M" >&2; status=1
fi
for file in lines labels; do
  read -r seconds kb < <(measure "$work/$file.gdl" "$work/$file.json")
  size=$(stat -c %s "$work/$file.gdl")
  echo "$file ($((size / 1048576)) MB) to .json: $seconds s, $((kb / 1024)) MB"
  if (( kb * 1024 > 4 * size )); then echo "hostile_labels: $file took more than 4 times its file" >&2; status=1; fi
done
exit $status
