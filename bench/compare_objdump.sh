#!/usr/bin/env bash
# Whole-process timing of qtrell against objdump on one large 32-bit DLL:
#   qtrell graph DLL --function F     against  objdump -d --disassemble=F DLL
#   qtrell fingerprint DLL            against  objdump -d DLL
# The goal is a ratio (qtrell / objdump) of at most 1 for both, although
# qtrell decodes, names and analyses where objdump only prints.
#
# Usage: bench/compare_objdump.sh [QTRELL] [DLL] [FUNCTION]
#   QTRELL    an optimised qtrell (default build/release/qtrell)
#   DLL       default: the largest DLL of Debian's libwine:i386
#   FUNCTION  default: the DLL's largest function, as qtrell functions lists it
# RUNS (default 5) sets how many runs each median is taken over.
set -euo pipefail

qtrell=${1:-build/release/qtrell}
dll=${2:-}
function=${3:-}
runs=${RUNS:-5}

fail() { echo "compare_objdump: $*" >&2; exit 2; }

[[ -x $qtrell ]] || fail "no qtrell at $qtrell; build the release preset first (cmake --preset release && cmake --build --preset release)"
command -v objdump >/dev/null || fail "objdump not found; install binutils"

if [[ -z $dll ]]; then
  command -v dpkg >/dev/null || fail "no DLL given and no dpkg to find libwine:i386's"
  dll=$(dpkg -L libwine:i386 2>/dev/null | grep -E '\.dll$' | xargs -r ls -S 2>/dev/null | head -n 1 || true)
  [[ -n $dll ]] || fail "no DLL given and libwine:i386 is not installed (apt-get install wine32)"
fi
[[ -r $dll ]] || fail "cannot read $dll"

if [[ -z $function ]]; then
  function=$("$qtrell" functions "$dll" |
    awk '{ size = strtonum("0x" $2) - strtonum("0x" $1); if (size > best) { best = size; name = $3 } } END { print name }' 2>/dev/null) ||
    true
  if [[ -z $function ]]; then  # awks without strtonum
    function=$("$qtrell" functions "$dll" | while read -r start end name; do
      echo "$(( 16#$end - 16#$start )) $name"; done | sort -n | tail -n 1 | cut -d' ' -f2-)
  fi
fi
[[ -n $function ]] || fail "no function to draw in $dll"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Wall time of one run of a command, in microseconds (bash's own clock:
# no process is started to read it).
elapsed() {
  local start=${EPOCHREALTIME/[.,]/}
  "$@" >/dev/null 2>&1
  local end=${EPOCHREALTIME/[.,]/}
  echo $(( end - start ))
}

median_of() {
  sort -n | awk -v n="$runs" 'NR == int((n + 1) / 2) { printf "%.4f", $1 / 1e6 }'
}

# The median wall times, in seconds, of two commands over $runs runs each,
# after one run of each to warm the page cache. The runs alternate, so that
# a change in the machine's load falls on both alike. The commands are
# given as the names of arrays.
compare() {
  local -n first=$1 second=$2
  "${first[@]}" >/dev/null 2>&1 || fail "failed: ${first[*]}"
  "${second[@]}" >/dev/null 2>&1 || fail "failed: ${second[*]}"
  local ours=() theirs=()
  for ((i = 0; i < runs; i++)); do
    ours+=("$(elapsed "${first[@]}")")
    theirs+=("$(elapsed "${second[@]}")")
  done
  echo "$(printf '%s\n' "${ours[@]}" | median_of) $(printf '%s\n' "${theirs[@]}" | median_of)"
}

row() {
  local what=$1 ours=$2 theirs=$3
  printf '%-12s qtrell %8.4f s   objdump %8.4f s   ratio %5.2f\n' "$what" "$ours" "$theirs" \
    "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
}

echo "DLL:      $dll ($(stat -c %s "$dll") bytes)"
echo "function: $function"
echo "runs:     $runs (median)"

graph_qtrell=("$qtrell" graph "$dll" --function "$function" --output "$work/graph.gdl")
graph_objdump=(objdump -d --disassemble="$function" "$dll")
read -r ours theirs < <(compare graph_qtrell graph_objdump)
row graph "$ours" "$theirs"

all_qtrell=("$qtrell" fingerprint "$dll")
all_objdump=(objdump -d "$dll")
read -r ours theirs < <(compare all_qtrell all_objdump)
row fingerprint "$ours" "$theirs"
