#!/usr/bin/env bash
# Whole-process timing of drawing every function of a DLL as SVG:
#   qtrell graph DLL --all --output-dir DIR --view-format svg
# against the pipeline a user scripts without it, a shell loop per function:
#   qtrell graph DLL --address START --output F.gdl
#   sed 's/\x0c[0-9][0-9]//g' F.gdl | graph-easy --from=vcg --as=dot | dot -Tsvg -o F.svg
# The goal is a ratio (--all / loop) of at most 0.25. The script also
# reports the layout time of the DLL's largest graph (by blocks).
#
# Usage: bench/view_all.sh [QTRELL] [DLL]
#   QTRELL  an optimised qtrell (default build/release/qtrell)
#   DLL     default: shell32.dll of Debian's libwine:i386 (about 2,000 functions)
# FUNCTIONS=N runs the loop over the first N functions only (the loop over
# all of shell32 takes long); the ratio is then that of the time per
# function.
set -euo pipefail

qtrell=${1:-build/release/qtrell}
dll=${2:-/usr/lib/i386-linux-gnu/wine/i386-windows/shell32.dll}
limit=${FUNCTIONS:-0}

fail() { echo "view_all: $*" >&2; exit 2; }
[[ -x $qtrell ]] || fail "no qtrell at $qtrell; build the release preset first (cmake --preset release && cmake --build --preset release)"
[[ -r $dll ]] || fail "cannot read $dll (apt-get install wine32 for shell32.dll)"
for tool in graph-easy dot; do command -v $tool >/dev/null || fail "$tool not found (scripts/setup.sh installs it)"; done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$qtrell" functions "$dll" > "$work/functions"
if ((limit > 0)); then head -n "$limit" "$work/functions" > "$work/chosen"; else cp "$work/functions" "$work/chosen"; fi
total=$(wc -l < "$work/functions")
count=$(wc -l < "$work/chosen")

now() { date +%s.%N; }

start=$(now)
"$qtrell" graph "$dll" --all --output-dir "$work/all" --view-format svg 2>/dev/null
all_seconds=$(echo "$(now) - $start" | bc)

start=$(now)
mkdir -p "$work/loop"
while read -r address _ _; do
  gdl="$work/loop/$address.gdl"
  "$qtrell" graph "$dll" --address "0x$address" --output "$gdl" >/dev/null || continue
  sed 's/\x0c[0-9][0-9]//g' "$gdl" | graph-easy --from=vcg --as=dot 2>/dev/null | dot -Tsvg -o "$work/loop/$address.svg" 2>/dev/null || true
done < "$work/chosen"
loop_seconds=$(echo "$(now) - $start" | bc)

largest=$(for f in "$work"/all/*.gdl; do echo "$(grep -c $'^\tnode: ' "$f") $f"; done | sort -n | tail -n 1)
start=$(now)
"$qtrell" render "${largest#* }" --output "$work/largest.svg" --max-blocks 1000000
largest_seconds=$(echo "$(now) - $start" | bc)

echo "--all:           ${all_seconds} s for $total functions of $(basename "$dll")"
echo "shell loop:      ${loop_seconds} s for $count functions"
echo "ratio:           $(echo "scale=4; ($all_seconds / $total) / ($loop_seconds / $count)" | bc) per function (goal: at most 0.25)"
echo "largest graph:   ${largest%% *} blocks, drawn in ${largest_seconds} s"
