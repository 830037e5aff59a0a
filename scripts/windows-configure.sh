#!/usr/bin/env bash
# Configures the Windows cross build of everything (viewer, command-line
# tools, demo generator and unit tests) in build/windows, after making sure
# the Windows libraries' prefix is built (scripts/windows-deps.sh). Used by
# scripts/windows.sh and scripts/package-windows.sh. Optimised as the Linux
# build is (-O2), without debug information, which keeps the static links fast.
#
#   scripts/windows-configure.sh [build folder] [libraries prefix]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/windows}
deps=${2:-build/win-deps}
scripts/windows-deps.sh "$deps"
deps=$(cd "$deps" && pwd)
mkdir -p "$build"
export PKG_CONFIG_LIBDIR="$deps/lib/pkgconfig" PKG_CONFIG_PATH=""
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DTESSARO_WIN_DEPS="$deps" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DTESSARO_GUI=ON -DTESSARO_TESTS=ON -DTESSARO_WINDOWED_TESTS=OFF -DTESSARO_BENCH=OFF \
  -DTESSARO_FUZZ=OFF -DTESSARO_SANITIZE=OFF >"$build/configure.log" 2>&1 || {
  cat "$build/configure.log"
  echo "windows: configure FAILED"
  exit 1
}
rm -f "$build/configure.log"
