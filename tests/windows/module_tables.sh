#!/usr/bin/env bash
# Checks a plug-in module's tables as the host sees them: exactly one
# export, PLUGIN; imports from ida.wll by ordinal only, each ordinal one of
# the host table's and every one of them present; other imports from
# Windows system DLLs only.
#
# usage: module_tables.sh OBJDUMP MODULE ORDINALS_TABLE
#        module_tables.sh - TABLES_TEXT ORDINALS_TABLE   (objdump -p output)
set -euo pipefail
objdump=$1 module=$2 table=$3

fail() { echo "module_tables: $module: $*" >&2; exit 1; }

[[ -f "$module" ]] || fail "no such file (build the windows preset first: cmake --preset windows && cmake --build --preset windows)"
if [[ "$objdump" == "-" ]]; then
  tables=$(cat "$module")
else
  tables=$("$objdump" -p "$module") || fail "objdump cannot read it"
fi

# ---- exports: the [Ordinal/Name Pointer] Table lists every exported name,
# and the Export Address Table every exported address, named or not ----
names=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$tables" | sed -n 's/^\s*\[ *[0-9]*\] //p')
addresses=$(sed -n '/^Export Address Table -- Ordinal Base/,/^$/p' <<<"$tables" | grep -c 'Export RVA' || true)
[[ "$names" == "PLUGIN" ]] || fail "exports named: [$(tr '\n' ' ' <<<"$names")], expected exactly PLUGIN"
[[ "$addresses" == 1 ]] || fail "$addresses export addresses, expected 1"

# ---- imports, one block per DLL ----
allowed_system_dll='^(kernel32|msvcrt|ntdll|user32|advapi32|bcrypt|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll$'
mapfile -t dlls < <(sed -n 's/^\s*DLL Name: //p' <<<"$tables")
(( ${#dlls[@]} > 0 )) || fail "no import table"
found_kernel=0
for dll in "${dlls[@]}"; do
  if [[ "$dll" == "ida.wll" ]]; then
    found_kernel=1
  elif ! grep -Eqi "$allowed_system_dll" <<<"$dll"; then
    fail "imports from $dll, which is not a Windows system DLL"
  fi
done
(( found_kernel )) || fail "does not import ida.wll"

# Entries of ida.wll's block: "vma  hint/ordinal  member-name"; an import by
# ordinal has the high bit set in its first column and no member name.
kernel_block=$(sed -n '/^\s*DLL Name: ida.wll$/,/^$/p' <<<"$tables" | sed '1,2d;/^$/d')
[[ -n "$kernel_block" ]] || fail "imports nothing from ida.wll"
named=$(awk '$3 != "<none>" || $1 !~ /^8/' <<<"$kernel_block")
[[ -z "$named" ]] || fail "imports from ida.wll by name: $named"
# comm needs the text order.
imported=$(awk '{print $2}' <<<"$kernel_block" | sort)
[[ -z "$(uniq -d <<<"$imported")" ]] || fail "imports an ordinal of ida.wll twice"

expected=$(sed -n 's/^HOST_\(FUNCTION\|DATA\)([A-Za-z_0-9]*, *\([0-9]*\))$/\2/p' "$table" | sort)
[[ -n "$expected" ]] || fail "no ordinals in $table"
unknown=$(comm -23 <(echo "$imported") <(echo "$expected") | tr '\n' ' ')
missing=$(comm -13 <(echo "$imported") <(echo "$expected") | tr '\n' ' ')
[[ -z "$unknown" ]] || fail "imports ordinals that the host table does not have: $unknown"
[[ -z "$missing" ]] || fail "does not import the host table's ordinals: $missing"

echo "module_tables: $module: export PLUGIN only; $(wc -l <<<"$imported") imports from ida.wll by ordinal; other DLLs: $(printf '%s ' "${dlls[@]}" | sed 's/ida.wll //')"
