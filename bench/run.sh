#!/usr/bin/env bash
# The speed and memory goals of qtrell, measured against objdump and an
# empty program on files this machine already has, in one table:
#
#   graph one function      against objdump -d --disassemble=SYM    goal <= 0.5
#     (a small, a medium and the largest Wine DLL; libstdc++ and libLLVM-14,
#      which have dynamic symbols only)
#   graph one function of a stripped program: time and peak memory,
#     beside fingerprint --address of the same function: one of about
#     16 KB (goal < 0.2 s, 100 MB) and the largest (grows with the function)
#   fingerprint             against objdump -d     goal CPU <= 0.5, wall <= 0.2
#   fingerprint peak memory against 3 x file size + 50 MB           goal <= 1
#   the floor of fingerprint: Zydis decoding and formatting the file's
#     code on one thread (bench/tools/zydis_loop.cpp), against objdump -d
#   functions               against objdump -t                      goal <= 2
#   --version               beyond an empty C++ program        goal <= 0.3 ms
#                           (and beyond one with qtrell's shared libraries)
#
# Times and peak memory come from the kernel's accounting of each run
# (bench/tools/measured_run.cpp). Each comparison runs as pairs that alternate, the first pair dropped (it
# fills the page cache), so that a change of the machine's load falls on
# both sides alike; the table shows medians. It builds the release preset
# first and installs nothing: a missing tool or file is named, and its rows
# are left out.
#
# Usage: bench/run.sh            (from anywhere in the source tree)
# RUNS (default 7) sets the pairs each median is taken over; STRIPPED names
# the stripped program (default: the largest of a few, else /usr/bin/bash).
set -euo pipefail

cd "$(dirname "$0")/.."
runs=${RUNS:-7}
qtrell=build/release/qtrell
empty=build/release/bench/qtrell_empty_program
empty_with_libraries=build/release/bench/qtrell_empty_with_libraries
measure=build/release/bench/qtrell_measured_run

fail() { echo "run.sh: $*" >&2; exit 2; }
note() { echo "run.sh: $*" >&2; }

command -v objdump >/dev/null || fail "objdump not found (it comes with binutils; this script installs nothing)"

work_log=$(mktemp)
note "building the release preset (its output: $work_log)"
cmake --preset release >/dev/null
cmake --build --preset release -j"${JOBS:-6}" --target qtrell qtrell_empty_program qtrell_empty_with_libraries qtrell_measured_run >"$work_log" 2>&1 ||
  fail "the release build failed: see $work_log"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ---- the files ----
dlls=()
if command -v dpkg >/dev/null && dpkg -L libwine:i386 >/dev/null 2>&1; then
  mapfile -t by_size < <(dpkg -L libwine:i386 | grep -E '\.dll$' | xargs -r ls -S)
  if ((${#by_size[@]} > 0)); then
    # The smallest of at least 64 KB (the tiniest are forwarders and
    # resources), the median and the largest.
    small=$(printf '%s\n' "${by_size[@]}" | xargs -r stat -c '%s %n' | awk '$1 >= 65536 { name = $2 } END { print name }')
    dlls=("$small" "${by_size[$((${#by_size[@]} / 2))]}" "${by_size[0]}")
  fi
else
  note "libwine:i386 is not installed (apt-get install wine32): no DLL rows"
fi

library() {  # the file the dynamic linker finds for a library name
  /sbin/ldconfig -p 2>/dev/null | awk -v name="$1" '$1 == name && !found { found = $NF } END { print found }'
}
libraries=()
for name in libstdc++.so.6 libLLVM-14.so.1; do
  found=$(library "$name")
  if [[ -n $found ]]; then libraries+=("$(readlink -f "$found")"); else note "$name not found: no row for it"; fi
done

stripped=${STRIPPED:-}
if [[ -z $stripped ]]; then
  for candidate in /usr/bin/shellcheck /usr/bin/x86_64-linux-gnu-lto-dump-12 /usr/bin/bash; do
    if [[ -x $candidate ]] && ! objdump -h "$candidate" 2>/dev/null | grep -q ' \.symtab'; then
      stripped=$candidate
      break
    fi
  done
fi

# ---- measuring ----

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# "wall cpu peak wall cpu peak": the medians (microseconds, microseconds,
# KB) of two commands, given as the names of arrays, over alternating
# pairs, the first pair dropped. The pairs alternate so that a change of
# the machine's load falls on both alike.
compare() {
  local -n compared_a=$1 compared_b=$2
  local pairs=${3:-$runs} i column side
  : >"$work/a"
  : >"$work/b"
  for ((i = 0; i <= pairs; i++)); do
    local cost_a cost_b
    cost_a=$("$measure" "${compared_a[@]}") || fail "failed: ${compared_a[*]}"
    cost_b=$("$measure" "${compared_b[@]}") || fail "failed: ${compared_b[*]}"
    if ((i > 0)); then
      echo "$cost_a" >>"$work/a"
      echo "$cost_b" >>"$work/b"
    fi
  done
  for side in a b; do
    for column in 1 2 3; do printf '%s ' "$(cut -d' ' -f$column "$work/$side" | median)"; done
  done
  echo
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
ms() { awk -v us="$1" 'BEGIN { printf "%.2f ms", us / 1000 }'; }
mb() { awk -v kb="$1" 'BEGIN { printf "%.0f MB", kb / 1024 }'; }

rows=()
row() {  # what, file, qtrell, peer, ratio, goal
  rows+=("$(printf '%-24s %-26s %11s %11s %8s  %s' "$@")")
}

# The largest function qtrell lists in a file whose name no other function
# has, preferring given names to made-up ones unless told: "start name".
largest_function() {  # file [any]
  "$qtrell" functions "$1" | awk -v any="${2:-}" '
    function hex(s,   i, v) { v = 0; for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", tolower(substr(s, i, 1))) - 1; return v }
    { start[NR] = $1; size[NR] = hex($2) - hex($1); name[NR] = $3; ++count[$3] }
    END {
      for (i = 1; i <= NR; i++) {
        if (count[name[i]] > 1) continue
        given = any == "" && name[i] !~ /^sub_/
        if (given > best_given || (given == best_given && size[i] > best)) { best_given = given; best = size[i]; line = start[i] " " name[i] }
      }
      print line
    }'
}

# The graph goes to /dev/null, as the peer's listing does: overwriting a
# file costs both alike, and on a file system that discards freed blocks
# (as this machine's ext4 does) freeing the old file's blocks can take
# longer than drawing a small function.
graph_row() {  # file: its largest named function drawn, against objdump's listing of it
  local file=$1 picked name
  picked=$(largest_function "$file")
  name=${picked#* }
  [[ -n $name ]] || { note "no function in $file"; return; }
  objdump -d --disassemble="$name" "$file" >"$work/dump" 2>/dev/null || true
  if ! grep -qF -e "<$name>:" -e "<$name@" "$work/dump"; then
    note "objdump does not know $name in $file: no graph row"
    return
  fi
  local drawn=("$qtrell" graph "$file" --function "$name" --output /dev/null)
  local listed=(objdump -d --disassemble="$name" "$file")
  local qw qc qp ow oc op
  read -r qw qc qp ow oc op < <(compare drawn listed)
  row "graph one function" "$(basename "$file")" "$(ms "$qw")" "$(ms "$ow")" "$(ratio "$qw" "$ow")" "<= 0.5 x objdump -d --disassemble=SYM"
}

# The function of a file whose size is nearest to `bytes`: "start name".
function_near() {  # file bytes
  "$qtrell" functions "$1" | awk -v want="$2" '
    function hex(s,   i, v) { v = 0; for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", tolower(substr(s, i, 1))) - 1; return v }
    { d = hex($2) - hex($1) - want; if (d < 0) d = -d; if (line == "" || d < best) { best = d; line = $1 " " $3 } }
    END { print line }'
}

stripped_row_pair() {  # file start label goal_ms goal_mb
  local file=$1 start=$2 label=$3
  local drawn=("$qtrell" graph "$file" --address "0x$start" --output /dev/null)
  local printed=("$qtrell" fingerprint "$file" --address "0x$start")
  local gw gc gp fw fc fp
  read -r gw gc gp fw fc fp < <(compare drawn printed)
  local name
  name="$(basename "$file") 0x$start"
  if [[ -n ${4:-} ]]; then
    row "graph, $label: time" "$name" "$(ms "$gw")" "$(ms "$fw")" "$(ratio "$gw" $(($4 * 1000)))" "< $4 ms (peer: fingerprint --address)"
    row "graph, $label: memory" "$name" "$(mb "$gp")" "$(mb "$fp")" "$(ratio "$gp" $(($5 * 1024)))" "< $5 MB (peer: fingerprint --address)"
  else
    row "graph, $label: time" "$name" "$(ms "$gw")" "$(ms "$fw")" "$(ratio "$gw" "$fw")" "grows with the function (peer: fingerprint --address)"
    row "graph, $label: memory" "$name" "$(mb "$gp")" "$(mb "$fp")" "$(ratio "$gp" "$fp")" "grows with the function (peer: fingerprint --address)"
  fi
}

stripped_rows() {  # file: a function of 16 KB drawn, and the largest, beside fingerprinting each alone
  local file=$1 near largest
  near=$(function_near "$file" 16384)
  largest=$(largest_function "$file" any)
  [[ -n $near ]] || { note "no function in $file"; return; }
  stripped_row_pair "$file" "${near%% *}" "stripped 16 KB" 200 100
  stripped_row_pair "$file" "${largest%% *}" "stripped largest"
}

whole_file_rows() {  # file: fingerprint and functions against objdump
  local file=$1 size pairs=$runs name
  size=$(stat -c %s "$file")
  name=$(basename "$file")
  ((size < 50 * 1024 * 1024)) || pairs=3  # objdump -d of such a file takes many seconds
  local printed=("$qtrell" fingerprint "$file") dumped=(objdump -d "$file")
  local qw qc qp ow oc op
  read -r qw qc qp ow oc op < <(compare printed dumped "$pairs")
  row "fingerprint: wall" "$name" "$(ms "$qw")" "$(ms "$ow")" "$(ratio "$qw" "$ow")" "<= 0.2 x objdump -d"
  row "fingerprint: CPU" "$name" "$(ms "$qc")" "$(ms "$oc")" "$(ratio "$qc" "$oc")" "<= 0.5 x objdump -d"
  local limit=$((size * 3 / 1024 + 50 * 1024))
  row "fingerprint: memory" "$name" "$(mb "$qp")" "$(mb "$limit")" "$(ratio "$qp" "$limit")" "<= 3 x file + 50 MB (peer: that)"
  local listed=("$qtrell" functions "$file") symbols=(objdump -t "$file")
  read -r qw qc qp ow oc op < <(compare listed symbols)
  # The goal is for files with a symbol table; without one objdump -t
  # lists nothing, while qtrell finds the functions from the code.
  local goal="<= 2 x objdump -t"
  objdump -t "$file" 2>/dev/null | grep -qx 'no symbols' && goal="none: no symbol table, objdump -t lists nothing"
  row "functions" "$name" "$(ms "$qw")" "$(ms "$ow")" "$(ratio "$qw" "$ow")" "$goal"
}

# ---- the floor of fingerprinting ----
# Zydis alone decoding and formatting every instruction of the executable
# sections, one thread, beside objdump -d: how low the fingerprint row can
# go. The sections as objdump -h lists them: "offset:size:address".
zydis_loop=build/release/bench/qtrell_zydis_loop
floor_rows() {  # file
  local file=$1 mode=32 stretches pairs=$runs
  objdump -f "$file" 2>/dev/null | grep -q 'x86-64' && mode=64
  mapfile -t stretches < <(objdump -h "$file" 2>/dev/null | awk '
    /^ *[0-9]+ / { size = $3; address = $4; offset = $6; getline; if ($0 ~ /CODE/ && $0 ~ /CONTENTS/) print offset ":" size ":" address }')
  ((${#stretches[@]} > 0)) || { note "no code sections in $file: no floor row"; return; }
  (($(stat -c %s "$file") < 50 * 1024 * 1024)) || pairs=3
  local looped=("$zydis_loop" "$mode" "$file" "${stretches[@]}") dumped=(objdump -d "$file")
  local zw zc zp ow oc op
  read -r zw zc zp ow oc op < <(compare looped dumped "$pairs")
  row "fingerprint floor: CPU" "$(basename "$file")" "$(ms "$zc")" "$(ms "$oc")" "$(ratio "$zc" "$oc")" "none: Zydis decode and format, one thread"
}

startup_row() {  # the median of many runs per sample: one run is below the noise
  local started=("$measure" --repeat 50 "$qtrell" --version) empty_run=("$measure" --repeat 50 "$empty")
  local i q e
  : >"$work/q"
  : >"$work/e"
  for ((i = 0; i <= runs; i++)); do
    q=$("${started[@]}") || fail "failed: ${started[*]}"
    e=$("${empty_run[@]}") || fail "failed: ${empty_run[*]}"
    if ((i > 0)); then
      echo "$q" >>"$work/q"
      echo "$e" >>"$work/e"
    fi
  done
  q=$(median <"$work/q")
  e=$(median <"$work/e")
  row "start-up (--version)" "qtrell" "$(ms "$q")" "$(ms "$e")" "$(ms $((q - e)))" "beyond: <= 0.3 ms over an empty C++ program"
  # What qtrell's own start costs beyond loading the shared libraries it
  # needs (Debian's Zydis comes only as one).
  local libraries_run=("$measure" --repeat 50 "$empty_with_libraries")
  : >"$work/l"
  for ((i = 0; i <= runs; i++)); do
    e=$("${libraries_run[@]}") || fail "failed: ${libraries_run[*]}"
    ((i > 0)) && echo "$e" >>"$work/l"
  done
  e=$(median <"$work/l")
  row "start-up (--version)" "qtrell" "$(ms "$q")" "$(ms "$e")" "$(ms $((q - e)))" "beyond: the same, with qtrell's shared libraries"
}

for dll in "${dlls[@]}"; do graph_row "$dll"; done
for lib in "${libraries[@]}"; do graph_row "$lib"; done
[[ -n $stripped ]] && stripped_rows "$stripped"
for file in "${dlls[@]}" "${libraries[@]}" ${stripped:+"$stripped"}; do whole_file_rows "$file"; done
if cmake --build --preset release -j"${JOBS:-6}" --target qtrell_zydis_loop >>"$work_log" 2>&1; then
  for file in "${dlls[@]}" "${libraries[@]}" ${stripped:+"$stripped"}; do floor_rows "$file"; done
else
  note "the floor program did not build (see $work_log): no floor rows"
fi
startup_row

load=$(cut -d' ' -f1-3 /proc/loadavg)
echo "processors: $(nproc)   load average: $load   pairs per median: $runs (first pair dropped)"
printf '%-24s %-26s %11s %11s %8s  %s\n' command file qtrell peer ratio goal
printf '%s\n' "${rows[@]}"
