#!/usr/bin/env bash
# How fast `qtrell search` is against a large index: for each FILE, the
# time of one function's search (median, 90th percentile and slowest over
# every function of FILE, as `search --function` runs it, the index's pages
# in the page cache), of every function's (with the ranking by neighbours,
# as `search` runs it), both without loading and analysing FILE
# (bench/tools/index_search_timing.cpp), and the whole `qtrell search INDEX
# FILE --json` command's CPU and wall time. The load average is printed
# beside every figure: one taken above the processor count is no figure.
#
# Usage: bench/index_search_speed.sh INDEX FILE...
# Build the index first, e.g. (about 0.25 ms of CPU per function):
#   build/release/qtrell index add /work/idxbench/big.qidx /usr/lib/x86_64-linux-gnu /usr/bin /usr/lib/i386-linux-gnu/wine
set -euo pipefail

cd "$(dirname "$0")/.."
(($# >= 2)) || { echo "usage: bench/index_search_speed.sh INDEX FILE..." >&2; exit 2; }
index=$1
shift
cmake --build --preset release -j"${JOBS:-4}" --target qtrell qtrell_index_search_timing >/dev/null
qtrell=build/release/qtrell
timing=build/release/bench/qtrell_index_search_timing
load() { cut -d' ' -f1-3 /proc/loadavg; }

echo "index: $($qtrell index info "$index" | tr '\n' ' ')"
for file in "$@"; do
  echo "== $file (load $(load))"
  "$timing" "$index" "$file" | while read -r name count wall cpu; do
    printf '  %-20s %6s functions  wall %9s ms  cpu %9s ms  (load %s)\n' "$name" "$count" "$wall" "$cpu" "$(load)"
  done
  /usr/bin/time -f '%e %U %S' -o /tmp/index_search_speed.$$ "$qtrell" search "$index" "$file" --json >/dev/null
  read -r wall user system </tmp/index_search_speed.$$
  rm -f /tmp/index_search_speed.$$
  printf '  %-20s wall %s s  cpu %s s user + %s s system  (load %s)\n' "qtrell search" "$wall" "$user" "$system" "$(load)"
done
