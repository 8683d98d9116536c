#!/usr/bin/env bash
# Peak resident memory and wall time, whole process, of the commands that
# walk every function of a file: export, fingerprint and functions. Export
# and functions pass over every region once and let each go after it, so
# their peak should stay near that of loading the file, whatever its size.
#
# Usage: bench/peak_memory.sh FILE [LOAD OPTION...]
#   FILE         a binary or database file
#   LOAD OPTION  passed to each command, e.g. --base 0x10000 for a 64-bit
#                file whose addresses do not fit 32 bits
# QTRELL names an optimised qtrell (default build/release/qtrell); LIMIT_KB,
# when set, makes the script fail when a command's peak is above it.
set -euo pipefail

fail() { echo "peak_memory: $*" >&2; exit 2; }

qtrell=${QTRELL:-build/release/qtrell}
[[ $# -ge 1 ]] || fail "usage: bench/peak_memory.sh FILE [LOAD OPTION...]"
file=$1
shift
[[ -x $qtrell ]] || fail "no qtrell at $qtrell; build the release preset first (cmake --preset release && cmake --build --preset release)"
[[ -x /usr/bin/time ]] || fail "/usr/bin/time not found; install the time package"
[[ -r $file ]] || fail "cannot read $file"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "file:   $file ($(stat -c %s "$file") bytes)"
echo "qtrell: $qtrell"

status=0
measure() {
  local what=$1
  shift
  /usr/bin/time -f '%M %e' -o "$work/time" "$qtrell" "$@" >/dev/null 2>"$work/err" || fail "failed: $qtrell $* ($(head -n 1 "$work/err"))"
  local peak seconds
  read -r peak seconds <"$work/time"
  printf '%-12s peak %9d KB   wall %8.2f s\n' "$what" "$peak" "$seconds"
  if [[ -n ${LIMIT_KB:-} && $peak -gt $LIMIT_KB ]]; then
    echo "peak_memory: $what peaked at $peak KB, above $LIMIT_KB KB" >&2
    status=1
  fi
}

measure export export "$file" "$@" --output "$work/export.json"
echo "             ($(stat -c %s "$work/export.json") bytes written)"
rm -f "$work/export.json"
measure fingerprint fingerprint "$file" "$@"
measure functions functions "$file" "$@"
exit $status
