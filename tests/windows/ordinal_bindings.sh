#!/usr/bin/env bash
# Checks that both sides bind every host export to the number of the host
# table: the import library the plug-in links against (functions with a
# call thunk, data without one), and the stand-in ida.wll, whose export at
# each number must be the symbol of that name.
#
# usage: ordinal_bindings.sh AR NM OBJDUMP IMPORT_LIBRARY KERNEL_MODULE ORDINALS_TABLE WORK_DIR
set -euo pipefail
ar=$1 nm=$2 objdump=$3 import_library=$4 kernel=$5 table=$6 work=$7

failures=0
fail() { echo "ordinal_bindings: $*" >&2; failures=$((failures + 1)); }
for file in "$import_library" "$kernel"; do
  [[ -f "$file" ]] || { echo "ordinal_bindings: $file: no such file (build the windows preset first)" >&2; exit 1; }
done

rm -rf "$work" && mkdir -p "$work"
import_library=$(realpath "$import_library")
(cd "$work" && "$ar" x "$import_library")
library_symbols=$("$nm" -A "$import_library")
kernel_tables=$("$objdump" -p "$kernel")
kernel_symbols=$("$nm" "$kernel")
image_base=$(sed -n 's/^ImageBase\s*\([0-9a-f]*\)$/\1/p' <<<"$kernel_tables")

# "kind name ordinal" per table entry; i686 C symbols carry a leading "_".
entries=$(sed -n 's/^HOST_\(FUNCTION\|DATA\)(\([A-Za-z_0-9]*\), *\([0-9]*\))$/\1 \2 \3/p' "$table")
[[ -n "$entries" ]] || { echo "ordinal_bindings: no entries in $table" >&2; exit 1; }
while read -r kind name ordinal; do
  # ---- import library: the member that defines __imp__NAME ----
  member=$(awk -F: -v s="__imp__$name" '$NF ~ (" I " s "$") {print $(NF-1)}' <<<"$library_symbols")
  if [[ -z "$member" ]]; then
    fail "import library: no __imp__$name"
  else
    word=$("$objdump" -s -j '.idata$4' "$work/$member" | sed -n 's/^ 0000 \([0-9a-f]\{8\}\).*/\1/p')
    # The entry is a little-endian word with the high bit for "by ordinal".
    bound=$(( 16#${word:6:2}${word:4:2}${word:2:2}${word:0:2} ))
    (( bound == (0x80000000 | ordinal) )) ||
      fail "import library: $name is bound to $(printf '0x%08x' "$bound"), expected ordinal $ordinal"
    thunk=$(awk -F: -v m="$member" -v s="_$name" '$(NF-1) == m && $NF ~ (" T " s "$")' <<<"$library_symbols")
    if [[ "$kind" == DATA && -n "$thunk" ]]; then fail "import library: data $name has a call thunk"; fi
    if [[ "$kind" == FUNCTION && -z "$thunk" ]]; then fail "import library: function $name has no call thunk"; fi
  fi

  # ---- ida.wll: the address exported at the ordinal is the symbol's ----
  rva=$(sed -n "s/^\s*\[ *[0-9]*\] +base\[ *$ordinal\] \([0-9a-f]*\) Export RVA$/\1/p" <<<"$kernel_tables")
  address=$(awk -v s="_$name" '$3 == s {print $1}' <<<"$kernel_symbols")
  if [[ -z "$rva" ]]; then
    fail "ida.wll: nothing exported at ordinal $ordinal ($name)"
  elif [[ -z "$address" ]]; then
    fail "ida.wll: no symbol _$name"
  elif (( 16#$image_base + 16#$rva != 16#$address )); then
    fail "ida.wll: ordinal $ordinal is not $name"
  fi
done <<<"$entries"

((failures == 0)) && echo "ordinal_bindings: $(wc -l <<<"$entries") exports bound to the table's numbers on both sides"
((failures == 0))
