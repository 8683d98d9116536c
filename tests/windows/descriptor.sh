#!/usr/bin/env bash
# Reads the descriptor PLUGIN out of the module file, as the host's loader
# would find it: nine 32-bit little-endian fields, 36 bytes, holding the
# interface version 70, flags 0, three entries in code, and the four texts.
#
# usage: descriptor.sh OBJDUMP MODULE
set -euo pipefail
objdump=$1 module=$2

fail() { echo "descriptor: $module: $*" >&2; exit 1; }
[[ -f "$module" ]] || fail "no such file (build the windows preset first)"

tables=$("$objdump" -p "$module")
sections=$("$objdump" -h "$module")
image_base=$((16#$(sed -n 's/^ImageBase\s*\([0-9a-f]*\)$/\1/p' <<<"$tables")))
names=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$tables")
[[ "$(grep -c '\] PLUGIN$' <<<"$names")" == 1 ]] || fail "does not export PLUGIN"
# With PLUGIN the only export, it is the one entry of the address table.
rva=$(sed -n 's/^\s*\[ *0\] +base\[ *[0-9]*\] \([0-9a-f]*\) Export RVA$/\1/p' <<<"$tables")
[[ -n "$rva" ]] || fail "no export address"
descriptor=$((image_base + 16#$rva))

# The bytes at a virtual address, as hexadecimal text.
bytes_at() {
  local address=$1 count=$2
  "$objdump" -s --start-address="$address" --stop-address=$((address + count)) "$module" |
    awk '/^ [0-9a-f]+ / { for (i = 2; i <= 5 && $i ~ /^[0-9a-f]+$/; i++) printf "%s", $i }'
}

# The field's value from its little-endian bytes.
field() {
  local hex=${fields:$(($1 * 8)):8}
  echo $((16#${hex:6:2}${hex:4:2}${hex:2:2}${hex:0:2}))
}

# "start size" of each section whose flags say CODE.
code_sections=$(sed -n '/^ *[0-9]\+ \./{N;/CODE/s/^ *[0-9]\+ [^ ]\+ \+\([0-9a-f]\+\) \+\([0-9a-f]\+\).*/\2 \1/p}' <<<"$sections")
[[ -n "$code_sections" ]] || fail "no code section"
in_code_section() {
  local address=$1 start size
  while read -r start size; do
    (( address >= 16#$start && address < 16#$start + 16#$size )) && return 0
  done <<<"$code_sections"
  return 1
}

fields=$(bytes_at "$descriptor" 36)
(( ${#fields} == 72 )) || fail "PLUGIN holds $(( ${#fields} / 2 )) bytes, expected 36"

(( $(field 0) == 70 )) || fail "interface_version is $(field 0), expected 70"
(( $(field 1) == 0 )) || fail "plugin_flags is $(field 1), expected 0"
entry_names=(init_entry term_entry run_entry)
for i in 2 3 4; do
  address=$(field $i)
  in_code_section "$address" || fail "${entry_names[i - 2]} $(printf '0x%08x' "$address") is not in code"
done

text_names=(comment_text help_text menu_name hotkey)
texts=(
  "Corvane Research Labs - Vessir's Grapher"
  "$(printf '[ Corvane Research Labs - Vessir'"'"'s Grapher ]\n\n\n\nx')"
  "qTRELL"
  "Alt-3"
)
texts[1]=${texts[1]%x}
for i in 0 1 2 3; do
  expected=$(printf '%s' "${texts[i]}" | od -An -tx1 -v | tr -d ' \n')00
  found=$(bytes_at "$(field $((i + 5)))" $(( ${#expected} / 2 )))
  [[ "$found" == "$expected" ]] || fail "${text_names[i]} is not the expected NUL-terminated text (found bytes $found)"
done
echo "descriptor: PLUGIN at $(printf '0x%08x' "$descriptor"): version 70, flags 0, entries in code, texts as expected"
