#!/usr/bin/env bash
# Sets up what is missing, builds qtrell and the sample program (release),
# and draws the graph of the sample's main, printing where the GDL file and
# its picture are.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release -DQTRELL_WITH_MINGW=ON >/dev/null
cmake --build --preset release --target qtrell qtrell_samples -j "${JOBS:-$(nproc)}"
output="${1:-build/release/sample-main.gdl}"
picture="${output%.gdl}.png"
build/release/qtrell graph build/release/examples/sample.exe --function main --output "$output" --view "$picture" >/dev/null
echo "qtrell: the graph of main in the sample program (build/release/examples/sample.exe) is in $output"
echo "qtrell: its picture is $picture"
