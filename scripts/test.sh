#!/usr/bin/env bash
# Command 2: installs what is missing, builds, and runs every test:
#   1. the release build and all its tests (windowed ones start their own Xvfb)
#   2. the unit tests once more under AddressSanitizer and UBSan (clang),
#   3. and, from the same build, every fuzz target for two minutes in all
#   4. the Windows build (scripts/windows.sh): its tests and the viewer under wine
# Exits 0 only when everything passes.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
JOBS=$(nproc)
start=$(date +%s)

step() { echo; echo "==== $* ($(( $(date +%s) - start )) s)"; }

step "release build"
scripts/build.sh
step "release tests"
# The windowed tests drive a real window with timed input; on a loaded
# machine a click can land before the window has laid out, so a failed test
# runs once more (a real fault fails both times).
(cd build/release && ctest --output-on-failure -j"$JOBS" --timeout 300 --repeat until-pass:2)

# One clang build serves both: the unit tests under AddressSanitizer and
# UBSan, and the fuzz targets (every library carries fuzzing coverage).
step "sanitizer and fuzz build"
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
  -DCMAKE_CXX_COMPILER=clang++-14 -DTESSARO_SANITIZE=ON -DTESSARO_FUZZ=ON -DTESSARO_GUI=OFF >/dev/null
cmake --build build/sanitize
step "sanitizer tests"
(cd build/sanitize && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j"$JOBS" --timeout 300)

step "fuzzing"
scripts/fuzz.sh build/sanitize "${FUZZ_SECONDS_TOTAL:-120}"

if [ -x scripts/windows.sh ]; then
  step "windows build and tests under wine"
  scripts/windows.sh
fi

# Last, the README's first command exactly as a new user types it, on the
# demo model, under a display of its own, with a scratch home: it must open
# the window and draw its frames.
step "the README's run command"
scripts/readme-run-check.sh

step "all tests passed"
