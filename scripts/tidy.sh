#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) over qtrell's own sources as the
# dev build compiles them, and fails on any finding. Needs a configured dev
# build (its compile_commands.json); TIDY_JOBS sets how many run at once
# (default: every processor).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd -P)
build=build/dev
jobs=${TIDY_JOBS:-$(nproc)}
if [[ ! -f $build/compile_commands.json ]]; then
  echo "qtrell: tidy: $build/compile_commands.json is missing; run cmake --preset dev first" >&2
  exit 1
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
sources="^${root}/(analysis|cli|common|graph|host|kernel|loader|matching|plugin|serve|viewer)/"
status=0
run-clang-tidy-14 -quiet -j "$jobs" -p "$build" "$sources" >"$log" 2>&1 || status=$?
# Each finding is shown once, however many sources include its header.
findings=$(sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error):' | sort -u || true)
count=$(grep -c . <<<"$findings" || true)
files=$(python3 -c 'import json, re, sys
print(sum(1 for c in json.load(open(sys.argv[1])) if re.match(sys.argv[2], c["file"])))' \
  "$build/compile_commands.json" "$sources")
if [[ $count -gt 0 || $status -ne 0 ]]; then
  [[ -n $findings ]] && echo "$findings" >&2
  [[ $count -eq 0 ]] && sed 's/\x1b\[[0-9;]*m//g' "$log" | tail -20 >&2
  echo "qtrell: tidy: $count findings in $files sources" >&2
  exit 1
fi
echo "qtrell: tidy: no findings in $files sources"
