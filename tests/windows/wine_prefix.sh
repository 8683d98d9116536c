#!/usr/bin/env bash
# Creates (or brings up to date) the Wine prefix the Windows tests share, so
# that no test pays for it or sees Wine's first-run messages. WINEPREFIX and
# the other Wine variables come from the test's environment.
set -euo pipefail
: "${WINEPREFIX:?}"
command -v wine >/dev/null || { echo "wine_prefix: wine is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
mkdir -p "$WINEPREFIX"
if ! log=$(wineboot --init 2>&1); then
  echo "wine_prefix: wineboot failed: $log" >&2
  exit 1
fi
# wineboot returns before the prefix's server has finished writing it.
wineserver -w
[[ -f "$WINEPREFIX/system.reg" ]] || { echo "wine_prefix: $WINEPREFIX was not created: $log" >&2; exit 1; }
echo "wine_prefix: $WINEPREFIX ready"
