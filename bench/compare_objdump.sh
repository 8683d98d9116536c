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

# The median wall time of a command, in seconds, over $runs runs after one
# to warm the page cache.
median() {
  "$@" >/dev/null 2>&1 || fail "failed: $*"
  local times=()
  for ((i = 0; i < runs; i++)); do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    times+=("$(( end - start ))")
  done
  printf '%s\n' "${times[@]}" | sort -n | awk -v n="$runs" 'NR == int((n + 1) / 2) { printf "%.4f", $1 / 1e9 }'
}

row() {
  local what=$1 ours=$2 theirs=$3
  printf '%-12s qtrell %8.4f s   objdump %8.4f s   ratio %5.2f\n' "$what" "$ours" "$theirs" \
    "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
}

echo "DLL:      $dll ($(stat -c %s "$dll") bytes)"
echo "function: $function"
echo "runs:     $runs (median)"

graph_ours=$(median "$qtrell" graph "$dll" --function "$function" --output "$work/graph.gdl")
graph_theirs=$(median objdump -d --disassemble="$function" "$dll")
row graph "$graph_ours" "$graph_theirs"

all_ours=$(median "$qtrell" fingerprint "$dll")
all_theirs=$(median objdump -d "$dll")
row fingerprint "$all_ours" "$all_theirs"
