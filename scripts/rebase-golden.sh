#!/usr/bin/env bash
# Rewrites the golden files under tests/data/golden from what qtrell writes
# now, after a change meant to alter its output: review them as one diff
# (git diff tests/data/golden) and commit them with the change. QTRELL names
# the program (default: the dev build's).
set -euo pipefail
cd "$(dirname "$0")/.."
exec python3 tests/golden/golden.py --qtrell "${QTRELL:-build/dev/qtrell}" --rebase
