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
# The debug build: its warnings are errors, and clang-tidy reads its compile
# commands. Its tests run once, in the sanitizer build below, which has the
# same debug checks and catches memory faults as well: running them here too
# would only double their cost.
cmake --preset dev -DQTRELL_WITH_MINGW=ON >/dev/null
cmake --build --preset dev -j "$jobs"
TIDY_JOBS=$jobs scripts/tidy.sh
# The parsers under the fuzzers, briefly; the dev build's qtrell exports the
# seed binaries.
QTRELL_SEED_EXPORTER=$PWD/build/dev/qtrell scripts/fuzz-smoke.sh
# Every test under the address and undefined-behaviour sanitizers; the preset
# chooses them, those over real binaries included. The Windows modules were
# built above, so a windows test may not skip for want of them.
cmake --preset asan -DQTRELL_WITH_MINGW=ON >/dev/null
cmake --build --preset asan -j "$jobs"
QTRELL_REQUIRE_WINDOWS=1 ctest --preset asan -j "$jobs"
# The thread sanitizer over the tests that load binaries on several threads.
cmake --preset tsan -DQTRELL_WITH_MINGW=ON >/dev/null
cmake --build --preset tsan -j "$jobs" --target loader_tests
ctest --preset tsan -j "$jobs"
