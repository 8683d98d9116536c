#!/usr/bin/env bash
# Compares the native command and the Windows loader under Wine on one
# database: from its cursor, then from the start of each of its functions
# (as the native `qtrell fingerprint` lists them). A database that cannot be
# loaded is compared once, for its error.
#
# usage: compare_each_function.sh NATIVE_QTRELL LOADER WORK_DIR DATABASE [EXPECTED_STATUS]
#   EXPECTED_STATUS  of each function's run ("any" by default); a number also
#                    requires the database to load and to hold a function
set -uo pipefail
native=$1 loader=$2 work=$3 database=$4 expected_status=${5:-any}
compare=$(dirname "$0")/compare_with_native.sh

rm -rf "$work" && mkdir -p "$work"
failures=0 runs=0
run_case() {
  local name=$1 status=$2
  shift 2
  runs=$((runs + 1))
  if ! "$compare" "$native" "$loader" "$work/$name" "$status" - "$database" "$@" >/dev/null; then
    echo "compare_each_function: $database $*: differs" >&2
    failures=$((failures + 1))
  fi
}

# A database need not have a cursor.
run_case cursor any --output @DIR@/graph.gdl
if ! starts=$("$native" fingerprint "$database" 2>/dev/null | awk '{print $1}'); then
  starts=""
fi
if [[ "$expected_status" != any && -z "$starts" ]]; then
  echo "compare_each_function: $database: no function to graph" >&2
  failures=$((failures + 1))
fi
for start in $starts; do
  run_case "at_$start" "$expected_status" --address "0x$start" --output @DIR@/graph.gdl
done

((failures == 0)) && echo "compare_each_function: $database: $runs runs, native and Wine agree"
((failures == 0))
