#!/usr/bin/env bash
# The portable package for Windows users: dist/tessaro-<version>-win64.zip
# holding one folder with tessaro.exe (statically linked, nothing to
# install), our licence, the licence notices of every library linked into
# the program, and a short read-me. Builds tessaro.exe in build/windows first
# (scripts/windows-configure.sh), unless SKIP_BUILD=1 says it is built.
#
#   scripts/package-windows.sh          prints the zip's path last
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/windows
if [ "${SKIP_BUILD:-0}" != 1 ]; then
  scripts/windows-configure.sh "$build" build/win-deps
  cmake --build "$build" --target tessaro -j"${JOBS:-$(nproc)}" >/dev/null
fi
exe="$build/tessaro.exe"
[ -f "$exe" ] || { echo "package-windows: $exe is missing"; exit 1; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "package-windows: no project version in $build/CMakeCache.txt"; exit 1; }
name=tessaro-$version-win64
stage=build/package/$name
rm -rf build/package
mkdir -p "$stage/licenses" dist

x86_64-w64-mingw32-strip -o "$stage/tessaro.exe" "$exe"
# Windows users read these with Notepad: CR LF line ends.
crlf() { sed 's/\r$//; s/$/\r/' "$1" >"$2"; }
crlf LICENSE "$stage/LICENSE.txt"

# Every library inside tessaro.exe: the ones built from Debian's sources,
# the header-only ones and the compiler's runtime, each with its notice.
licences=build/win-deps/licenses
for f in zlib libpng giflib glfw libepoxy imgui; do
  [ -f "$licences/$f.txt" ] || { echo "package-windows: $licences/$f.txt is missing"; exit 1; }
  crlf "$licences/$f.txt" "$stage/licenses/$f.txt"
done
declare -A debian_notices=(
  [stb]=/usr/share/doc/libstb-dev/copyright
  [nlohmann-json]=/usr/share/doc/nlohmann-json3-dev/copyright
  [mingw-w64-runtime]=/usr/share/doc/mingw-w64-x86-64-dev/copyright
  [gcc-runtime]=/usr/share/doc/gcc-mingw-w64-base/copyright
)
for f in "${!debian_notices[@]}"; do
  src=${debian_notices[$f]}
  [ -f "$src" ] || { echo "package-windows: $src is missing (scripts/setup.sh installs it)"; exit 1; }
  crlf "$src" "$stage/licenses/$f.txt"
done

cat >"$stage/README.txt.lf" <<EOF
Quillmark View $version (tessaro) for 64-bit Windows 7 to 11

A viewer for the model files of the Angelica engine (Perfect World): .ecm,
.smd and .ski entry files with their skeletons, animations, effects and
textures. It never writes engine files.

Starting it
  Unpack this folder anywhere you can write to (recordings are saved next to
  tessaro.exe) and start tessaro.exe: double-click it, drop a model file on
  it or on its window, or from a command prompt:
      tessaro.exe D:\\client\\models\\npc\\model.ecm
  Nothing is installed; delete the folder to remove it. Settings are kept in
  %APPDATA%\\tessaro\\settings.json.

Command-line tools (they print in the command prompt they are started from)
  tessaro.exe --help
  tessaro.exe --info [--json] PATH...
  tessaro.exe --dump FILE [--skeleton BON] [--frame N] [--full]
  tessaro.exe --card [--lang ru|en] PATH

Requirements
  A graphics driver with OpenGL 3.3. Chinese names are drawn with Microsoft
  YaHei or another CJK font of Windows.

Licences
  LICENSE.txt is the program's licence; licenses\\ holds the notices of the
  libraries built into tessaro.exe (zlib, libpng, giflib, GLFW, libepoxy,
  Dear ImGui, stb, nlohmann-json, the mingw-w64 and GCC runtimes).
EOF
crlf "$stage/README.txt.lf" "$stage/README.txt"
rm "$stage/README.txt.lf"

zip="$PWD/dist/$name.zip"
rm -f "$zip"
(cd build/package && cmake -E tar cf "$zip" --format=zip "$name")
echo "package-windows: $(du -k "$zip" | cut -f1) KiB, $(cd build/package && find "$name" -type f | wc -l) files"
echo "$zip"
