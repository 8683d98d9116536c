#!/usr/bin/env bash
# Exports a binary to a database file with the native `qtrell export`, then
# compares the native command and the Windows loader under Wine on it: on
# the functions named, or on every function when none is. Each run must draw
# its graph.
#
# usage: compare_export.sh NATIVE_QTRELL LOADER WORK_DIR BINARY [FUNCTION_NAME...]
set -uo pipefail
native=$1 loader=$2 work=$3 binary=$4
shift 4
here=$(dirname "$0")

rm -rf "$work" && mkdir -p "$work"
database=$work/$(basename "$binary").json
if ! "$native" export "$binary" --output "$database"; then
  echo "compare_export: $binary: the native export failed" >&2
  exit 1
fi
(( $# > 0 )) || exec "$here/compare_each_function.sh" "$native" "$loader" "$work/each" "$database" 0

failures=0
for name in "$@"; do
  if ! "$here/compare_with_native.sh" "$native" "$loader" "$work/$name" 0 - "$database" \
      --function "$name" --output @DIR@/graph.gdl >/dev/null; then
    echo "compare_export: $binary: function $name differs" >&2
    failures=$((failures + 1))
  fi
done
((failures == 0)) && echo "compare_export: $binary: $# functions, native and Wine agree"
((failures == 0))
