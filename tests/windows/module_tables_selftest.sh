#!/usr/bin/env bash
# The table check must reject a module that breaks any of its rules: each
# case edits the real module's objdump output in one way and expects the
# check to fail with its reason.
#
# usage: module_tables_selftest.sh OBJDUMP MODULE ORDINALS_TABLE WORK_DIR
set -euo pipefail
objdump=$1 module=$2 table=$3 work=$4
check=$(dirname "$0")/module_tables.sh

mkdir -p "$work"
"$objdump" -p "$module" >"$work/real.txt"
"$check" - "$work/real.txt" "$table" >/dev/null || { echo "the real module fails the check" >&2; exit 1; }

# Ordinal 377 (host_byte) stands for any import from ida.wll: only those
# have no member name.
import='\s377\s\+<none>$'
# name | expected reason | sed script applied to the real output
cases=(
  "named import|by name|s/\(\s377\s\+\)<none>$/\1host_byte/"
  "import without the ordinal bit|by name|/${import}/s/^\(\s*\)8/\10/"
  "unknown ordinal|does not have: 9999|s/\s377\(\s\+<none>\)$/ 9999\1/"
  "missing ordinal|does not import the host table's ordinals: 377|/${import}/d"
  "ordinal twice|twice|/${import}/p"
  "second named export|expected exactly PLUGIN|/^\s*\[   0\] PLUGIN$/a\\\\t[   1] standin_setup"
  "unnamed second export|2 export addresses|/Export RVA$/p"
  "runtime DLL|libstdc++-6.dll|s/DLL Name: msvcrt.dll/DLL Name: libstdc++-6.dll/"
  "no kernel import|does not import ida.wll|s/DLL Name: ida.wll/DLL Name: user32.dll/"
)

failures=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name reason script <<<"$entry"
  sed "$script" "$work/real.txt" >"$work/case.txt"
  if cmp -s "$work/real.txt" "$work/case.txt"; then
    echo "case \"$name\": the edit changed nothing" >&2; failures=$((failures + 1)); continue
  fi
  if message=$("$check" - "$work/case.txt" "$table" 2>&1); then
    echo "case \"$name\": accepted" >&2; failures=$((failures + 1))
  elif [[ "$message" != *"$reason"* ]]; then
    echo "case \"$name\": rejected for another reason: $message" >&2; failures=$((failures + 1))
  fi
done
((failures == 0)) && echo "module_tables_selftest: ${#cases[@]} broken modules rejected"
((failures == 0))
