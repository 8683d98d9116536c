#!/usr/bin/env bash
# Builds the fuzz targets and runs each for a short while on the seeds the
# build makes: a guard against parser regressions and broken round trips,
# not a fuzzing campaign. FUZZ_SECONDS sets how long each target runs
# (default 30). An input that shows a fault is kept in build/fuzz/findings.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-30}
# A small input that makes a quarter of a gigabyte at once is a fault (memory
# stays in proportion to the input); the whole run may hold more, as the
# sanitizers keep freed memory aside for a while.
limits=(-malloc_limit_mb=256 -rss_limit_mb=2048)
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

seeds=build/fuzz/fuzz/seeds
findings=build/fuzz/findings
mkdir -p "$findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run() {
  local fuzzer=$1; shift
  mkdir -p "$work/$fuzzer"
  # New inputs go to the first folder only; the seeds stay as they are.
  "build/fuzz/fuzz/$fuzzer" -max_total_time="$seconds" "${limits[@]}" \
    -artifact_prefix="$findings/$fuzzer-" "$work/$fuzzer" "$@" >/dev/null 2>"$work/$fuzzer.log" || {
    tail -n 40 "$work/$fuzzer.log" >&2
    echo "fuzz-smoke: $fuzzer found a fault; the input is in $findings" >&2
    exit 1
  }
  echo "fuzz-smoke: $fuzzer: $(grep -o 'Done [0-9]* runs' "$work/$fuzzer.log")"
}
run binary_database_fuzzer "$seeds/binary"
run database_file_fuzzer "$seeds/database"
run gdl_reader_fuzzer fuzz/seeds/gdl
