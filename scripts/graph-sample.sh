#!/usr/bin/env bash
# Sets up what is missing, builds qtrell (release) and draws the bundled
# sample's graph, printing where the GDL file is.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target qtrell -j "${JOBS:-$(nproc)}"
output="${1:-build/release/sample.gdl}"
build/release/qtrell graph examples/sample.json --output "$output" >/dev/null
echo "qtrell: the graph of the sample's function is in $output"
if command -v graph-easy >/dev/null && command -v dot >/dev/null; then
  echo "qtrell: to view it: graph-easy --from=vcg --as=dot $output | dot -Tsvg -o sample.svg"
fi
