#!/usr/bin/env bash
# Runs one windows test's command once the windows preset has built the
# modules it checks; before that the test skips (exit 77), saying how to
# build them. Where the modules must be there (QTRELL_REQUIRE_WINDOWS=1, as
# scripts/test.sh sets it), their absence fails the test instead.
#
# usage: when_built.sh WINDOWS_BIN COMMAND [ARGUMENT...]
set -uo pipefail
bin=$1
shift
missing=()
for module in qtrell.plw ida.wll qtrell-host.exe; do
  [[ -f $bin/$module ]] || missing+=("$module")
done
if ((${#missing[@]} > 0)); then
  echo "qtrell: $bin has no ${missing[*]}: the windows preset is not built" \
       "(cmake --preset windows && cmake --build --preset windows)"
  [[ ${QTRELL_REQUIRE_WINDOWS:-0} == 1 ]] && exit 1
  exit 77
fi
exec "$@"
