#!/usr/bin/env bash
# The speed and memory goals of qtrell, measured against objdump and an
# empty program on files this machine already has, in one table:
#
#   graph one function      against objdump -d --disassemble=SYM    goal <= 0.5
#     (a small, a medium and the largest Wine DLL; libstdc++ and libLLVM-14,
#      which have dynamic symbols only)
#   graph one function of a stripped program: time and peak memory,
#     beside fingerprint --address of the same function   goal < 0.2 s, 100 MB
#   fingerprint             against objdump -d     goal CPU <= 0.5, wall <= 0.2
#   fingerprint peak memory against 3 x file size + 50 MB           goal <= 1
#   functions               against objdump -t                      goal <= 2
#   --version               beyond an empty C++ program        goal <= 0.3 ms
#
# Each comparison runs as pairs that alternate, the first pair dropped (it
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

fail() { echo "run.sh: $*" >&2; exit 2; }
note() { echo "run.sh: $*" >&2; }

command -v objdump >/dev/null || fail "objdump not found (it comes with binutils; this script installs nothing)"
[[ -x /usr/bin/time ]] || fail "/usr/bin/time not found (the time package; scripts/setup.sh installs it)"

work_log=$(mktemp)
note "building the release preset (its output: $work_log)"
cmake --preset release >/dev/null
cmake --build --preset release -j"${JOBS:-6}" --target qtrell qtrell_empty_program >"$work_log" ||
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

# Wall time of one run, in microseconds, by bash's own clock.
elapsed() {
  local start=${EPOCHREALTIME/[.,]/}
  "$@" >/dev/null 2>&1
  local end=${EPOCHREALTIME/[.,]/}
  echo $((end - start))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# "ours theirs": the median wall times in microseconds of two commands (the
# names of arrays), over alternating pairs, the first pair dropped.
compare_wall() {
  local -n first=$1 second=$2
  "${first[@]}" >/dev/null 2>&1 || fail "failed: ${first[*]}"
  "${second[@]}" >/dev/null 2>&1 || fail "failed: ${second[*]}"
  local ours=() theirs=()
  for ((i = 0; i < runs; i++)); do
    ours+=("$(elapsed "${first[@]}")")
    theirs+=("$(elapsed "${second[@]}")")
  done
  echo "$(printf '%s\n' "${ours[@]}" | median) $(printf '%s\n' "${theirs[@]}" | median)"
}

# "wall_us cpu_seconds peak_kb" of one run, through /usr/bin/time (its
# own start adds alike to both sides; used for whole-file commands only).
usage_of() {
  local start=${EPOCHREALTIME/[.,]/}
  /usr/bin/time -f '%U %S %M' -o "$work/time" "$@" >/dev/null 2>&1 || fail "failed: $*"
  local end=${EPOCHREALTIME/[.,]/}
  awk -v wall=$((end - start)) '{ printf "%d %.3f %d\n", wall, $1 + $2, $3 }' "$work/time"
}

# "wall cpu peak" medians of each of two commands (the names of arrays) over
# alternating pairs, the first pair dropped: six numbers.
compare_usage() {
  local -n first=$1 second=$2
  local pairs=$3
  usage_of "${first[@]}" >/dev/null
  usage_of "${second[@]}" >/dev/null
  : >"$work/ours"
  : >"$work/theirs"
  for ((i = 0; i < pairs; i++)); do
    usage_of "${first[@]}" >>"$work/ours"
    usage_of "${second[@]}" >>"$work/theirs"
  done
  local column side
  for side in ours theirs; do
    for column in 1 2 3; do
      printf '%s ' "$(cut -d' ' -f$column "$work/$side" | median)"
    done
  done
  echo
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

rows=()
row() {  # what, file, qtrell, peer, ratio, goal
  rows+=("$(printf '%-22s %-26s %12s %12s %7s  %s' "$@")")
}
ms() { awk -v us="$1" 'BEGIN { printf "%.2f ms", us / 1000 }'; }

# The largest function qtrell lists in a file: "start name".
largest_function() {
  "$qtrell" functions "$@" | awk '
    function hex(s,   i, v) { v = 0; for (i = 1; i <= length(s); i++) v = v * 16 + index("0123456789abcdef", tolower(substr(s, i, 1))) - 1; return v }
    $3 !~ /^sub_/ || !named { size = hex($2) - hex($1); if ($3 !~ /^sub_/ && !named) { named = 1; best = 0 }
                              if (size > best) { best = size; line = $1 " " $3 } }
    END { print line }'
}

graph_row() {  # file: graph of its largest named function against objdump
  local file=$1 picked name
  picked=$(largest_function "$file")
  name=${picked#* }
  [[ -n $name ]] || { note "no function in $file"; return; }
  objdump -d --disassemble="$name" "$file" >"$work/dump" 2>/dev/null || true
  if ! grep -qF -e "<$name>:" -e "<$name@" "$work/dump"; then
    note "objdump does not know $name in $file: no graph row"
    return
  fi
  local ours=("$qtrell" graph "$file" --function "$name" --output "$work/graph.gdl")
  local theirs=(objdump -d --disassemble="$name" "$file")
  local o t
  read -r o t < <(compare_wall ours theirs)
  row "graph one function" "$(basename "$file")" "$(ms "$o")" "$(ms "$t")" "$(ratio "$o" "$t")" "<= 0.5 x objdump -d --disassemble"
}

whole_file_rows() {  # file: fingerprint and functions against objdump
  local file=$1 size pairs=$runs
  size=$(stat -c %s "$file")
  ((size < 50 * 1024 * 1024)) || pairs=3  # objdump -d of such a file takes a minute
  local fp=("$qtrell" fingerprint "$file") dump=(objdump -d "$file")
  local ow oc op tw tc tp
  read -r ow oc op tw tc tp < <(compare_usage fp dump "$pairs")
  local name
  name=$(basename "$file")
  row "fingerprint wall" "$name" "$(ms "$ow")" "$(ms "$tw")" "$(ratio "$ow" "$tw")" "<= 0.2 x objdump -d"
  row "fingerprint CPU" "$name" "$oc s" "$tc s" "$(ratio "$oc" "$tc")" "<= 0.5 x objdump -d"
  local limit=$((size * 3 / 1024 + 50 * 1024))
  row "fingerprint memory" "$name" "$((op / 1024)) MB" "$((limit / 1024)) MB" "$(ratio "$op" "$limit")" "<= 3 x file + 50 MB"
  local list=("$qtrell" functions "$file") symbols=(objdump -t "$file")
  local o t
  read -r o t < <(compare_wall list symbols)
  row "functions" "$name" "$(ms "$o")" "$(ms "$t")" "$(ratio "$o" "$t")" "<= 2 x objdump -t"
}

stripped_rows() {  # file: its largest function, drawn, against fingerprinting it
  local file=$1 picked start
  picked=$(largest_function "$file")
  start=${picked%% *}
  [[ -n $start ]] || { note "no function in $file"; return; }
  local ours=("$qtrell" graph "$file" --address "0x$start" --output "$work/graph.gdl")
  local theirs=("$qtrell" fingerprint "$file" --address "0x$start")
  local o t peak
  read -r o t < <(compare_wall ours theirs)
  row "graph, stripped" "$(basename "$file")@$start" "$(ms "$o")" "$(ms "$t")" "$(ratio "$o" 200000)" "< 0.2 s (peer: fingerprint --address)"
  peak=$(usage_of "${ours[@]}" | cut -d' ' -f3)
  row "graph, stripped, memory" "$(basename "$file")" "$((peak / 1024)) MB" "100 MB" "$(ratio "$peak" $((100 * 1024)))" "< 100 MB"
}

startup_row() {  # many runs per sample: one run is below the clock's noise
  local loop=50 ours=() theirs=()
  run_many() { for ((k = 0; k < loop; k++)); do "$@" >/dev/null; done; }
  run_many "$qtrell" --version
  run_many "$empty"
  for ((i = 0; i < runs; i++)); do
    ours+=("$(elapsed run_many "$qtrell" --version)")
    theirs+=("$(elapsed run_many "$empty")")
  done
  local o t
  o=$(printf '%s\n' "${ours[@]}" | median)
  t=$(printf '%s\n' "${theirs[@]}" | median)
  local extra
  extra=$(awk -v a="$o" -v b="$t" -v n="$loop" 'BEGIN { printf "%.3f", (a - b) / n / 1000 }')
  row "--version start-up" "qtrell" "$(ms $((o / loop)))" "$(ms $((t / loop)))" "+$extra" "<= +0.3 ms over an empty program"
}

for dll in "${dlls[@]}"; do graph_row "$dll"; done
for lib in "${libraries[@]}"; do graph_row "$lib"; done
[[ -n $stripped ]] && stripped_rows "$stripped"
for file in "${dlls[@]}" "${libraries[@]}" ${stripped:+"$stripped"}; do whole_file_rows "$file"; done
startup_row

load=$(cut -d' ' -f1-3 /proc/loadavg)
echo "processors: $(nproc)   load average: $load   pairs per median: $runs (first pair dropped)"
printf '%-22s %-26s %12s %12s %7s  %s\n' command file qtrell peer ratio goal
printf '%s\n' "${rows[@]}"
