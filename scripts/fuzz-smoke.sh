#!/usr/bin/env bash
# Builds the fuzz targets and runs each for a fixed number of inputs from a
# fixed seed on the seeds the build makes: a guard against parser
# regressions and broken round trips, not a fuzzing campaign. The same
# inputs are tried on every machine, however busy, so the outcome does not
# depend on its speed. FUZZ_RUNS scales the counts (default 1). An input
# that shows a fault is kept in build/fuzz/findings. QTRELL_SEED_EXPORTER
# names a qtrell built already (scripts/test.sh passes the dev build's) to
# export the seed binaries with, so that the fuzz build makes only the fuzz
# targets and what they link.
set -euo pipefail
cd "$(dirname "$0")/.."
scale=${FUZZ_RUNS:-1}
# A small input that makes a quarter of a gigabyte at once is a fault (memory
# stays in proportion to the input); the whole run may hold more, as the
# sanitizers keep freed memory aside for a while.
limits=(-malloc_limit_mb=256 -rss_limit_mb=2048)
cmake --preset fuzz -DQTRELL_WITH_MINGW=ON -DQTRELL_SEED_EXPORTER="${QTRELL_SEED_EXPORTER:-}" >/dev/null
fuzzers=(binary_database_fuzzer database_file_fuzzer gdl_reader_fuzzer frame_table_fuzzer instruction_text_fuzzer)
cmake --build --preset fuzz -j "$(nproc)" --target "${fuzzers[@]}" qtrell_fuzz_seeds

seeds=build/fuzz/fuzz/seeds
findings=build/fuzz/findings
mkdir -p "$findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run() {
  local fuzzer=$1 runs=$(( $2 * scale )); shift 2
  mkdir -p "$work/$fuzzer"
  # New inputs go to the first folder only; the seeds stay as they are.
  "build/fuzz/fuzz/$fuzzer" -seed=1 -runs="$runs" "${limits[@]}" \
    -artifact_prefix="$findings/$fuzzer-" "$work/$fuzzer" "$@" >/dev/null 2>"$work/$fuzzer.log" || {
    tail -n 40 "$work/$fuzzer.log" >&2
    echo "fuzz-smoke: $fuzzer found a fault; the input is in $findings" >&2
    exit 1
  }
  echo "fuzz-smoke: $fuzzer: $(grep -o 'Done [0-9]* runs' "$work/$fuzzer.log")"
}
# About ten seconds each on one processor of a 2-processor machine; the
# frame tables' reader is quick and keeps the count it had.
run binary_database_fuzzer 1500 "$seeds/binary"
run database_file_fuzzer 25000 "$seeds/database"
run gdl_reader_fuzzer 20000 fuzz/seeds/gdl
run frame_table_fuzzer 50000 "$seeds/frames"
# Instruction bytes straight to the formatter's hooks, from no seed.
run instruction_text_fuzzer 100000
