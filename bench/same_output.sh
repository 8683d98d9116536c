#!/usr/bin/env bash
# Whether two builds of qtrell print the same, byte for byte: `fingerprint`
# (plain and --json) of the benchmark's files and of about a hundred other
# files of this machine, and the GDL `graph` writes for a few functions of
# each. For a change meant to leave every output alone (a speed-up, say):
# build the old commit's release preset somewhere, then
#
#   bench/same_output.sh OLD_QTRELL NEW_QTRELL
#
# It prints a line per difference and the counts compared, and exits 1 on
# any difference (or when either build fails on a file the other reads).
# OTHERS (default 120) sets how many other files are compared, GRAPHS
# (default 3) the functions drawn from each.
set -euo pipefail

(($# == 2)) || { echo "usage: $0 OLD_QTRELL NEW_QTRELL" >&2; exit 2; }
old=$1 new=$2
others=${OTHERS:-120}
graphs=${GRAPHS:-3}
for program in "$old" "$new"; do
  [[ -x $program ]] || { echo "$0: $program is not a program" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ---- the files: bench/run.sh's, then a spread of others ----
files=()
if command -v dpkg >/dev/null && dpkg -L libwine:i386 >/dev/null 2>&1; then
  mapfile -t dlls < <(dpkg -L libwine:i386 | grep -E '\.dll$' | xargs -r ls -S)
  if ((${#dlls[@]} > 0)); then
    small=$(printf '%s\n' "${dlls[@]}" | xargs -r stat -c '%s %n' | awk '$1 >= 65536 { name = $2 } END { print name }')
    files+=("$small" "${dlls[$((${#dlls[@]} / 2))]}" "${dlls[0]}")
  fi
fi
for name in libstdc++.so.6 libLLVM-14.so.1; do
  found=$(/sbin/ldconfig -p 2>/dev/null | awk -v name="$name" '$1 == name && !found { found = $NF } END { print found }')
  [[ -n $found ]] && files+=("$(readlink -f "$found")")
done
for candidate in /usr/bin/shellcheck /usr/bin/x86_64-linux-gnu-lto-dump-12 /usr/bin/bash; do
  if [[ -x $candidate ]] && ! objdump -h "$candidate" 2>/dev/null | grep -q ' \.symtab'; then
    files+=("$candidate")
    break
  fi
done
benchmark_count=${#files[@]}

# Others: x86 ELF and PE files of 16 KB to 16 MB from a few folders, every
# n-th of them in name order, so that the same run picks the same files.
is_x86() {
  case $(file -b "$1" 2>/dev/null) in
    ELF\ *x86-64* | ELF\ *Intel\ 80386* | PE32*Intel\ 80386* | PE32+*x86-64*) return 0 ;;
    *) return 1 ;;
  esac
}
mapfile -t candidates < <(
  find /usr/lib/x86_64-linux-gnu /usr/lib/i386-linux-gnu /usr/bin /usr/lib/i386-linux-gnu/wine \
    -maxdepth 3 -type f -size +16k -size -16M 2>/dev/null | LC_ALL=C sort)
step=$(((${#candidates[@]} + 4 * others - 1) / (4 * others)))
((step > 0)) || step=1
for ((i = 0; i < ${#candidates[@]} && ${#files[@]} < benchmark_count + others; i += step)); do
  is_x86 "${candidates[i]}" && files+=("${candidates[i]}")
done

# ---- comparing ----
compared=0 differed=0 drawn=0 graph_differed=0 unreadable=0

same() {  # what, then the two outputs' files
  if cmp -s "$2" "$3"; then return 0; fi
  echo "DIFFERS: $1" >&2
  diff "$2" "$3" | head -5 >&2 || true
  return 1
}

# Both builds run alike on a file: the same output and the same status.
run_both() {  # label, arguments...
  local label=$1 status_old=0 status_new=0
  shift
  "$old" "$@" >"$work/old" 2>"$work/old.err" || status_old=$?
  "$new" "$@" >"$work/new" 2>"$work/new.err" || status_new=$?
  if ((status_old != status_new)); then
    echo "DIFFERS: $label: exit status $status_old, now $status_new" >&2
    return 1
  fi
  same "$label" "$work/old" "$work/new" && same "$label (errors)" "$work/old.err" "$work/new.err"
}

for file in "${files[@]}"; do
  if ! "$old" functions "$file" >"$work/functions" 2>/dev/null; then
    ((unreadable += 1))
    run_both "functions $file" functions "$file" || ((differed += 1))
    continue
  fi
  for mode in "" --json; do
    ((compared += 1))
    run_both "fingerprint $mode $file" fingerprint ${mode:+"$mode"} "$file" || ((differed += 1))
  done
  # The first, middle and last function, or as many as GRAPHS asks.
  count=$(wc -l <"$work/functions")
  ((count > 0)) || continue
  for ((g = 0; g < graphs; g++)); do
    line=$((graphs > 1 ? 1 + g * (count - 1) / (graphs - 1) : 1))
    start=$(sed -n "${line}p" "$work/functions" | cut -d' ' -f1)
    ((drawn += 1))
    status_old=0 status_new=0
    "$old" graph "$file" --address "0x$start" --output "$work/old.gdl" >/dev/null 2>&1 || status_old=$?
    "$new" graph "$file" --address "0x$start" --output "$work/new.gdl" >/dev/null 2>&1 || status_new=$?
    if ((status_old != status_new)); then
      echo "DIFFERS: graph $file 0x$start: exit status $status_old, now $status_new" >&2
      ((graph_differed += 1))
    elif ((status_old == 0)) && ! same "graph $file 0x$start" "$work/old.gdl" "$work/new.gdl"; then
      ((graph_differed += 1))
    fi
    rm -f "$work/old.gdl" "$work/new.gdl"
  done
done

echo "files: ${#files[@]} (${benchmark_count} of the benchmark), $unreadable neither build reads"
echo "fingerprint outputs compared: $compared, differing: $differed"
echo "graphs compared: $drawn, differing: $graph_differed"
((differed == 0 && graph_differed == 0))
