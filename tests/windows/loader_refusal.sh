#!/usr/bin/env bash
# The loader under Wine refuses a plug-in module it cannot use: exit status
# 2, one error line that starts as expected, nothing on standard output and
# no graph file.
#
# usage: loader_refusal.sh LOADER DATABASE WORK_DIR EXPECTED_ERROR_START
set -uo pipefail
loader=$1 database=$2 work=$3 expected=$4

fail() { echo "loader_refusal: $*" >&2; exit 1; }
[[ -f "$loader" ]] || fail "$loader: no loader (build the windows preset first)"
rm -rf "$work" && mkdir -p "$work" || fail "cannot create $work"

to_windows() { local path=$1; printf 'Z:%s' "${path//\//\\}"; }
wine "$loader" "$(to_windows "$database")" --output "$(to_windows "$work/graph.gdl")" \
  </dev/null >"$work/stdout" 2>"$work/stderr"
status=$?

errors=$(cat "$work/stderr"; printf x)
errors=${errors%x}
(( status == 2 )) || fail "exit status $status, expected 2; stderr: $errors"
[[ ! -s "$work/stdout" ]] || fail "standard output: $(cat "$work/stdout")"
[[ ! -e "$work/graph.gdl" ]] || fail "a graph file was written"
[[ "$errors" == "$expected"* ]] || fail "error \"$errors\", expected it to start with \"$expected\""
[[ "$errors" == *$'\n' && "$errors" != *$'\n'*$'\n' ]] || fail "error is not one line: \"$errors\""
echo "loader_refusal: $errors"
