#!/usr/bin/env bash
# Sets up what is missing, builds qtrell and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)
# The parsers under the fuzzers, briefly.
scripts/fuzz-smoke.sh
# The Windows modules first: the native presets' tests check them.
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
# Everything is installed, so every test runs: the samples and tests that
# need mingw-w64 too, even where an earlier configure went without it.
for preset in dev asan; do
  cmake --preset "$preset" -DQTRELL_WITH_MINGW=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  # The presets choose the tests: those over real binaries run once, under
  # the sanitizers, where they catch memory faults as well (the same outputs
  # in the unoptimised build would only double their cost). The Windows
  # modules were built above, so a windows test may not skip for want of them.
  QTRELL_REQUIRE_WINDOWS=1 ctest --preset "$preset" -j "$jobs"
  # clang-tidy reads the dev build's compile commands.
  if [[ $preset == dev ]]; then TIDY_JOBS=$jobs scripts/tidy.sh; fi
done
# The thread sanitizer over the tests that load binaries on several threads.
cmake --preset tsan -DQTRELL_WITH_MINGW=ON >/dev/null
cmake --build --preset tsan -j "$jobs" --target loader_tests
ctest --preset tsan -j "$jobs"
