#!/usr/bin/env bash
# Sets up what is missing, builds qtrell and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
# The Windows modules first: the native presets' tests check them.
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
# Everything is installed, so every test runs: the samples and tests that
# need mingw-w64 too, even where an earlier configure went without it.
# clang-tidy reads the dev build's compile commands, which its configure
# writes. The dev build itself is not built here: the sanitizer build below
# compiles every target with the same warnings as errors and the same debug
# checks, and runs every test once (those over real binaries included, which
# the dev preset leaves out), catching memory faults as well.
cmake --preset dev -DQTRELL_WITH_MINGW=ON >/dev/null
TIDY_JOBS=$jobs scripts/tidy.sh
cmake --preset asan -DQTRELL_WITH_MINGW=ON >/dev/null
cmake --build --preset asan -j "$jobs"
# The parsers under the fuzzers, briefly; the qtrell just built exports the
# seed binaries.
QTRELL_SEED_EXPORTER=$PWD/build/asan/qtrell scripts/fuzz-smoke.sh
# The Debian package, unpacked into a scratch root: its qtrell draws the
# sample's main with nothing of the build tree. The asan preset's round trip
# of real binaries runs this optimised qtrell (tests/realbin.cmake says why).
JOBS=$jobs scripts/package-check.sh
# The Windows modules were built above, so a windows test may not skip for
# want of them.
QTRELL_REQUIRE_WINDOWS=1 ctest --preset asan -j "$jobs"
# The thread sanitizer over the tests that load binaries on several threads,
# and over the server's. The preset leaves out the browser's test, which
# only drives the page, and what the run above checked that needs no second
# run: the damaged copies of binaries (thousands of loads of small files,
# a test of parsing) and the two slowest commands end to end (the export's
# graphs and fingerprints, and a database file's memory), whose loading on
# several threads the other commands' tests run here too.
cmake --preset tsan -DQTRELL_WITH_MINGW=ON >/dev/null
cmake --build --preset tsan -j "$jobs" --target loader_tests serve_tests
ctest --preset tsan -j "$jobs"
