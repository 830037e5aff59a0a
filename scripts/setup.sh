#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, only those
# that are missing. Runs as root, or through sudo when it is there.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config git clang-14 libclang-rt-14-dev clang-format
  # libraries
  libglfw3-dev libepoxy-dev libegl-dev libegl-mesa0 libimgui-dev libstb-dev libpng-dev libgif-dev nlohmann-json3-dev
  libgtest-dev googletest libbenchmark-dev libxrandr-dev libx11-dev
  # windowed tests
  xvfb xauth libgl1-mesa-dri libglx-mesa0 xdotool imagemagick gifsicle fonts-noto-cjk fonts-dejavu-core
  # the Linux file association and the tools its tests ask (xdg-mime, its
  # mimetype helper, GLib's gio)
  xdg-utils desktop-file-utils shared-mime-info libfile-mimeinfo-perl libglib2.0-bin
  # the Windows build, run under wine
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine wine64
  # the Windows builds of the viewer's libraries, from Debian's sources
  meson dpkg-dev
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

# scripts/windows-deps.sh fetches Debian's source packages of the release.
src_list=/etc/apt/sources.list.d/tessaro-src.sources
if [ ! -f "$src_list" ]; then
  echo "setup: adding the deb-src entry $src_list"
  printf '%s\n' "Types: deb-src" "URIs: http://deb.debian.org/debian" "Suites: bookworm bookworm-updates" \
    "Components: main" "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" | $SUDO tee "$src_list" >/dev/null
  $SUDO apt-get update -q
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
