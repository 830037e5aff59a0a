#!/usr/bin/env bash
# Builds the viewer's libraries for 64-bit Windows from Debian's source
# packages: zlib, libpng, giflib, the window toolkit (GLFW), the GL loader
# (libepoxy) and Dear ImGui 1.86 with its GLFW and OpenGL 3 back ends. Each is
# cross-compiled with mingw-w64 as a static library and installed into one
# prefix, with a pkg-config file for each (Dear ImGui's is written here).
#
#   scripts/windows-deps.sh [prefix]     default build/win-deps
#
# The prefix is kept and reused while this script, the source package
# versions and the compiler are unchanged (the stamp file in the prefix).
# Sources come from `apt-get source` (scripts/setup.sh writes the deb-src
# entry). The cross build looks only inside the prefix and the mingw sysroot:
# PKG_CONFIG_LIBDIR names the prefix alone, so the host's .pc files and
# headers never enter it. JOBS sets the parallelism (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
prefix=${1:-build/win-deps}
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
work=$root/build/win-deps-src
jobs=${JOBS:-$(nproc)}
start=$(date +%s)
elapsed() { echo "$(($(date +%s) - start)) s"; }

triple=x86_64-w64-mingw32
export CC=$triple-gcc-posix CXX=$triple-g++-posix AR=$triple-ar RANLIB=$triple-ranlib
export CFLAGS="-O2" CXXFLAGS="-O2"
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH="" PKG_CONFIG_SYSROOT_DIR=""
toolchain=$root/cmake/mingw-w64.cmake

# Source package, in build order (each needs only those before it).
PACKAGES=(zlib libpng1.6 giflib glfw3 libepoxy imgui)

# The .dsc names carry the exact versions apt-get would fetch now.
declare -A dsc
for p in "${PACKAGES[@]}"; do
  name=$(apt-get source --print-uris -qq "$p" 2>/dev/null | awk '{print $2}' | grep '\.dsc$' | head -1 || true)
  if [ -z "$name" ]; then
    echo "windows-deps: no source package $p (is the deb-src entry of scripts/setup.sh there, and apt-get update done?)"
    exit 1
  fi
  dsc[$p]=$name
done
stamp_text=$(
  sha256sum "$root/scripts/windows-deps.sh" | cut -d' ' -f1
  for p in "${PACKAGES[@]}"; do echo "${dsc[$p]}"; done
  $CC --version | head -1
)
if [ -f "$prefix/stamp" ] && [ "$(cat "$prefix/stamp")" = "$stamp_text" ]; then
  echo "windows-deps: $prefix is up to date ($(for p in "${PACKAGES[@]}"; do echo -n "${dsc[$p]%.dsc} "; done))"
  exit 0
fi

echo "windows-deps: building into $prefix with -j$jobs"
rm -rf "$prefix" "$work"
mkdir -p "$prefix"/{include,lib/pkgconfig,licenses} "$work/dl"

# Fetches and unpacks one source package into $work/<package>, with Debian's
# patches applied. When the archive lacks the Debian part of a package, the
# upstream tarball alone is used after checking it against the .dsc.
unpack() {
  local p=$1 d=${dsc[$1]} dir=$work/$1
  (cd "$work/dl" && apt-get source -qq --download-only -o APT::Sandbox::User=root "$p" >/dev/null 2>&1) || true
  [ -f "$work/dl/$d" ] || { echo "windows-deps: $d could not be fetched"; exit 1; }
  if dpkg-source -x "$work/dl/$d" "$dir" >"$work/$p.unpack.log" 2>&1; then
    return
  fi
  local orig sum
  orig=$(awk '/^Checksums-Sha256:/{f=1;next} /^[^ ]/{f=0} f && $3 ~ /\.orig\.tar\./{print $1, $3}' "$work/dl/$d")
  sum=${orig%% *}
  orig=${orig#* }
  if [ -z "$orig" ] || [ ! -f "$work/dl/$orig" ] || [ "$(sha256sum "$work/dl/$orig" | cut -d' ' -f1)" != "$sum" ]; then
    cat "$work/$p.unpack.log"
    echo "windows-deps: $p could not be unpacked"
    exit 1
  fi
  echo "windows-deps: $p: Debian's packaging part is not available, built from its checked upstream tarball $orig"
  mkdir -p "$dir"
  tar -xf "$work/dl/$orig" -C "$dir" --strip-components=1
}

# A static-only prefix: a library's private dependencies are always linked,
# so they move into Libs and Requires. Paths become relative to the file, so
# the prefix can be moved.
fix_pc() {
  local f=$1 libs_private req_private
  libs_private=$(sed -n 's/^Libs\.private: *//p' "$f")
  req_private=$(sed -n 's/^Requires\.private: *//p' "$f")
  sed -i -e '/^Libs\.private:/d' -e '/^Requires\.private:/d' \
    -e "s|^prefix=.*|prefix=\${pcfiledir}/../..|" -e "s|$prefix|\${prefix}|g" "$f"
  [ -z "$libs_private" ] || sed -i "s|^Libs:.*|& $libs_private|" "$f"
  if [ -n "$req_private" ]; then
    if grep -q '^Requires:' "$f"; then sed -i "s|^Requires:.*|&, $req_private|" "$f"; else echo "Requires: $req_private" >>"$f"; fi
  fi
}

cmake_build() {
  local p=$1
  shift
  cmake -S "$work/$p" -B "$work/$p-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTESSARO_WIN_DEPS="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF "$@" >"$work/$p.configure.log" 2>&1 || {
    cat "$work/$p.configure.log"
    exit 1
  }
  cmake --build "$work/$p-build" -j"$jobs" >"$work/$p.build.log" 2>&1 || {
    tail -50 "$work/$p.build.log"
    exit 1
  }
  cmake --install "$work/$p-build" >/dev/null
}

licence() { # package, files of its licence
  local p=$1
  shift
  cat "$@" >"$prefix/licenses/$p.txt"
}

# zlib: its own configure script, static library only.
unpack zlib
(cd "$work/zlib" && CHOST=$triple ./configure --static --prefix="$prefix" >"$work/zlib.configure.log" 2>&1 &&
  make -j"$jobs" libz.a >"$work/zlib.build.log" 2>&1 && make install >>"$work/zlib.build.log" 2>&1) || {
  tail -50 "$work"/zlib.*.log
  exit 1
}
rm -rf "$prefix/share"
licence zlib "$work/zlib/LICENSE"
echo "windows-deps: zlib ($(elapsed))"

unpack libpng1.6
cmake_build libpng1.6 -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  -DPNG_HARDWARE_OPTIMIZATIONS=ON -DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include" \
  -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=OFF
licence libpng "$work/libpng1.6/LICENSE"
echo "windows-deps: libpng ($(elapsed))"

# giflib has a Unix-only makefile; its library is seven C files.
unpack giflib
(
  cd "$work/giflib"
  objs=()
  for c in dgif_lib.c egif_lib.c gifalloc.c gif_err.c gif_font.c gif_hash.c openbsd-reallocarray.c quantize.c; do
    $CC $CFLAGS -std=gnu99 -Wall -c "$c" -o "${c%.c}.o"
    objs+=("${c%.c}.o")
  done
  $AR rcs "$prefix/lib/libgif.a" "${objs[@]}"
  cp gif_lib.h "$prefix/include/"
) >"$work/giflib.build.log" 2>&1 || {
  cat "$work/giflib.build.log"
  exit 1
}
gif_version=$(sed -n 's/^#define GIFLIB_\(MAJOR\|MINOR\|RELEASE\) *\([0-9]*\).*/\2/p' "$work/giflib/gif_lib.h" | paste -sd.)
cat >"$prefix/lib/pkgconfig/gif.pc" <<EOF
prefix=\${pcfiledir}/../..
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: giflib
Description: GIF image reading and writing, static, for Windows
Version: $gif_version
Libs: -L\${libdir} -lgif
Cflags: -I\${includedir}
EOF
licence giflib "$work/giflib/COPYING"
echo "windows-deps: giflib ($(elapsed))"

unpack glfw3
cmake_build glfw3 -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF -DGLFW_INSTALL=ON
licence glfw "$work/glfw3/LICENSE.md"
echo "windows-deps: glfw ($(elapsed))"

# libepoxy builds with meson; the cross file describes the mingw toolchain.
unpack libepoxy
cat >"$work/meson-cross.txt" <<EOF
[binaries]
c = '$CC'
cpp = '$CXX'
ar = '$AR'
strip = '$triple-strip'
windres = '$triple-windres'
pkgconfig = 'pkg-config'

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
EOF
(meson setup "$work/libepoxy-build" "$work/libepoxy" --cross-file "$work/meson-cross.txt" --prefix="$prefix" \
  --libdir=lib --buildtype=release -Ddefault_library=static -Dtests=false -Ddocs=false -Dglx=no -Degl=no \
  -Dx11=false >"$work/libepoxy.configure.log" 2>&1 &&
  ninja -C "$work/libepoxy-build" -j"$jobs" install >"$work/libepoxy.build.log" 2>&1) || {
  tail -50 "$work"/libepoxy.*.log
  exit 1
}
licence libepoxy "$work/libepoxy/COPYING"
echo "windows-deps: libepoxy ($(elapsed))"

# Dear ImGui: the core, the C++ string helpers and the two back ends the
# viewer uses, with the stb code bundled in the core. The GLFW back end is
# compiled against the GLFW just built.
unpack imgui
(
  cd "$work/imgui"
  srcs=(imgui.cpp imgui_draw.cpp imgui_tables.cpp imgui_widgets.cpp imgui_demo.cpp misc/cpp/imgui_stdlib.cpp
    backends/imgui_impl_glfw.cpp backends/imgui_impl_opengl3.cpp)
  mkdir -p obj
  for s in "${srcs[@]}"; do
    echo "$CXX $CXXFLAGS -I. -I$prefix/include -c $s -o obj/$(basename "${s%.cpp}").o"
  done | xargs -P "$jobs" -I{} sh -c '{}'
  $AR rcs "$prefix/lib/libimgui.a" obj/*.o
  mkdir -p "$prefix/include/imgui/backends"
  cp imconfig.h imgui.h imgui_internal.h imstb_rectpack.h imstb_textedit.h imstb_truetype.h misc/cpp/imgui_stdlib.h \
    "$prefix/include/imgui/"
  cp backends/imgui_impl_glfw.h backends/imgui_impl_opengl3.h backends/imgui_impl_opengl3_loader.h \
    "$prefix/include/imgui/backends/"
) >"$work/imgui.build.log" 2>&1 || {
  cat "$work/imgui.build.log"
  exit 1
}
imgui_version=$(sed -n 's/^#define IMGUI_VERSION *"\(.*\)"/\1/p' "$work/imgui/imgui.h")
# Requires glfw3: the GLFW back end inside libimgui.a needs it after itself
# on the static link line, and pkg-config puts required libraries after.
cat >"$prefix/lib/pkgconfig/imgui.pc" <<EOF
prefix=\${pcfiledir}/../..
libdir=\${prefix}/lib
includedir=\${prefix}/include/imgui

Name: imgui
Description: Dear ImGui with its GLFW and OpenGL 3 back ends, static, for Windows
Version: $imgui_version
Requires: glfw3
Libs: -L\${libdir} -limgui
Cflags: -I\${includedir}
EOF
licence imgui "$work/imgui/LICENSE.txt"
echo "windows-deps: imgui ($(elapsed))"

for f in "$prefix"/lib/pkgconfig/*.pc; do fix_pc "$f"; done
rm -rf "$prefix/share" "$prefix/bin" "$prefix/lib/cmake" "$prefix/lib/libpng"
for m in zlib libpng glfw3 epoxy gif imgui; do
  pkg-config --exists "$m" || { echo "windows-deps: $m.pc is missing or broken"; exit 1; }
done
echo "$stamp_text" >"$prefix/stamp"
echo "windows-deps: done in $(elapsed): $(cd "$prefix/lib" && ls ./*.a | tr '\n' ' ')"
