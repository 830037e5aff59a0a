#!/usr/bin/env bash
# The Windows build: cross-compiles the GL-free libraries and their unit tests
# with mingw-w64 into build/windows (GoogleTest from Debian's sources), then
# runs every test executable under wine in a scratch prefix made once per run.
# Exits non-zero when the build or any test fails. Optimised as the Linux
# build is (-O2), without debug information, which keeps the static links fast.
#
#   scripts/windows.sh                 build and run everything
#   scripts/windows.sh --gtest_filter=Env*   extra arguments go to every test
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/windows
start=$(date +%s)
elapsed() { echo "$(( $(date +%s) - start )) s"; }

wine_bin=""
for w in wine64 /usr/lib/wine/wine64 wine; do
  if command -v "$w" >/dev/null 2>&1; then
    wine_bin=$(command -v "$w")
    break
  fi
done
if [ -z "$wine_bin" ]; then
  echo "windows: wine not found (scripts/setup.sh installs it)"
  exit 1
fi

mkdir -p "$build"
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DTESSARO_GUI=OFF -DTESSARO_TESTS=ON -DTESSARO_BENCH=OFF \
  -DTESSARO_FUZZ=OFF -DTESSARO_SANITIZE=OFF >"$build/configure.log" 2>&1 || {
  cat "$build/configure.log"
  echo "windows: configure FAILED"
  exit 1
}
rm -f "$build/configure.log"
cmake --build "$build"
echo "windows: built in $(elapsed)"

# The folder dialog (COM file dialog and folder-tree fallback) is never opened
# by the tests; this shows its code is compiled and linked into them.
services="$build/tests/services_tests.exe"
if [ -f "$services" ]; then
  imports=$(x86_64-w64-mingw32-objdump -p "$services")
  for sym in CoCreateInstance SHCreateItemFromParsingName SHBrowseForFolderW SHGetPathFromIDListW CoTaskMemFree; do
    if ! grep -qw "$sym" <<<"$imports"; then
      echo "windows: services_tests.exe does not import $sym: the folder dialog is not linked"
      exit 1
    fi
  done
  echo "windows: folder dialog linked (CoCreateInstance, SHBrowseForFolderW, ...)"
fi

mapfile -t tests < <(find "$build/tests" -maxdepth 1 -type f -name '*_tests.exe' | sort)
if [ ${#tests[@]} -eq 0 ]; then
  echo "windows: no test executables"
  exit 1
fi

# A fresh prefix each run, shared by all test executables of the run; no
# display, and no Mono or Gecko installers asked for.
export WINEPREFIX="$PWD/$build/wineprefix"
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
server="$(dirname "$wine_bin")/wineserver"
[ -x "$server" ] || server=$(command -v wineserver64 || command -v wineserver)
"$server" -p 60
trap '"$server" -k >/dev/null 2>&1 || true' EXIT
timeout 300 "$wine_bin" wineboot --init >/dev/null 2>&1 || {
  echo "windows: the wine prefix could not be made"
  exit 1
}
echo "windows: wine prefix ready in $(elapsed)"

failed=0
for t in "${tests[@]}"; do
  name=$(basename "$t" .exe)
  log="$build/$name.log"
  # A hung test must not hang the whole test command.
  if (cd "$(dirname "$t")" && timeout 600 "$wine_bin" "./$name.exe" --gtest_brief=1 "$@") >"$log" 2>&1; then
    echo "windows: $name passed ($(grep -Eo '[0-9]+ tests? from [0-9]+ test suites? ran' "$log" | tail -1))"
  else
    cat "$log"
    echo "windows: $name FAILED"
    failed=1
  fi
done
# The file association written by the program's own code, read back with
# wine's reg as any other program sees it; then removed twice.
probe="$build/tests/assoc_probe.exe"
if [ -f "$probe" ]; then
  reg_q() { "$wine_bin" reg query "HKCU\\Software\\Classes\\$1" "${@:2}" 2>/dev/null | tr -d '\r'; }
  assoc_fail() { echo "windows: association: $1"; failed=1; }
  out=$("$wine_bin" "$probe" link | tr -d '\r')
  [[ "$out" == "ok=1 key=assoc.linked linked=1"$'\n'command=* ]] || assoc_fail "link printed: $out"
  command=${out#*command=}
  reg_q 'Tessaro.Model\shell\open\command' /ve | grep -qxF "    (Default)    REG_SZ    $command" ||
    assoc_fail "the open command is not $command"
  for ext in .ski .smd; do
    reg_q "$ext" /ve | grep -qx '    (Default)    REG_SZ    Tessaro.Model' || assoc_fail "$ext is not Tessaro.Model"
    reg_q "$ext\\OpenWithProgids" | grep -qx '    Tessaro.Model    REG_NONE *' || assoc_fail "$ext has no OpenWithProgids entry"
  done
  for round in 1 2; do
    out=$("$wine_bin" "$probe" unlink | tr -d '\r')
    [[ "$out" == "ok=1 key=assoc.unlinked linked=0"$'\n'* ]] || assoc_fail "unlink $round printed: $out"
    ! reg_q Tessaro.Model >/dev/null || assoc_fail "the ProgID is still there after unlink $round"
    ! reg_q .ski /ve | grep -q Tessaro || assoc_fail ".ski still names Tessaro.Model after unlink $round"
  done
  [ $failed -ne 0 ] || echo "windows: association linked, read back with reg and removed twice"
fi
echo "windows: done in $(elapsed)"
exit $failed
