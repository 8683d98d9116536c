#!/usr/bin/env bash
# Builds the Debian package (the package preset: the release build without
# its tests and benchmarks), unpacks it into a scratch root and runs the
# unpacked qtrell there: its graph of the sample's main, drawn by the
# unpacked qtrell-draw, and its manual page. JOBS sets the build's jobs
# (default: every processor).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset package -DQTRELL_WITH_MINGW=ON >/dev/null
cmake --build --preset package -j "${JOBS:-$(nproc)}"
rm -f build/package/qtrell_*.deb
cpack --preset package >/dev/null
deb=$(echo build/package/qtrell_*.deb)

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() { echo "package-check: $deb: $*" >&2; exit 1; }
dpkg-deb --field "$deb" Depends | grep -q 'libc6' || fail "Depends names no shared library's package"
dpkg -x "$deb" "$root"
for file in bin/qtrell bin/qtrell-draw bin/qtrell-serve share/man/man1/qtrell.1.gz \
            share/doc/qtrell/README.md share/doc/qtrell/docs/graph.md \
            share/doc/qtrell/examples/sample.exe share/qtrell/qtrell.plw; do
  [[ -e $root/usr/$file ]] || fail "no /usr/$file"
done
# The installed programs only: nothing of the build tree is on the way.
graph=$root/main.gdl picture=$root/main.svg
(cd "$root" && env -i PATH=/usr/bin:/bin "$root/usr/bin/qtrell" graph \
  usr/share/doc/qtrell/examples/sample.exe --function main --output "$graph" --view "$picture" >"$root/out")
[[ $(cat "$root/out") == "$graph" ]] || fail "qtrell graph printed $(cat "$root/out"), not $graph"
grep -q '^graph:' "$graph" || fail "the graph file is no GDL"
grep -q '<svg' "$picture" || fail "qtrell-draw drew no picture"
gzip -dc "$root/usr/share/man/man1/qtrell.1.gz" | groff -man -Tutf8 -P-cbou | grep -q 'qtrell graph' ||
  fail "the manual page lists no command"
echo "package-check: $deb installs, and its qtrell draws the sample's main"
