#!/usr/bin/env bash
# Builds the fuzz targets and runs each for a short while on the bundled
# inputs: a guard against parser regressions, not a fuzzing campaign.
# FUZZ_SECONDS sets how long each target runs (default 30).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-30}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run() {
  local fuzzer=$1; shift
  mkdir -p "$work/$fuzzer"
  # New inputs go to the first folder only; the seeds stay as they are.
  "build/fuzz/fuzz/$fuzzer" -max_total_time="$seconds" -rss_limit_mb=4096 \
    -artifact_prefix="$work/" "$work/$fuzzer" "$@" >/dev/null 2>"$work/$fuzzer.log" || {
    tail -n 40 "$work/$fuzzer.log" >&2
    echo "fuzz-smoke: $fuzzer found a fault" >&2
    exit 1
  }
  echo "fuzz-smoke: $fuzzer: $(grep -o 'Done [0-9]* runs' "$work/$fuzzer.log")"
}
run binary_database_fuzzer build/fuzz/examples tests/data/binary
run database_file_fuzzer tests/model/cases tests/data/cli examples
run gdl_reader_fuzzer build/fuzz/examples
