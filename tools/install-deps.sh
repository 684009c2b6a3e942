#!/usr/bin/env bash
# Installs, from Debian's packages, what is missing: the packages named as arguments, or else everything
# the program and its tests need.
set -euo pipefail
as_root=()
[ "$(id -u)" = 0 ] || as_root=(sudo)
packages=(
    cmake g++ make pkg-config
    qt6-base-dev libgl-dev qt6-translations-l10n
    libgtest-dev
    clang libclang-rt-14-dev llvm clang-format
    ffmpeg
    fonts-liberation
    gettext
    xvfb xauth x11-utils imagemagick openbox wmctrl xdotool libx11-dev
    libdbus-1-dev dbus at-spi2-core python3-pyatspi python3-dbusmock
    dpkg-dev desktop-file-utils lintian file appstream
    # The Windows program, its installer and zip, and the third-party builds for it
    ninja-build g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 googletest wine wine64 nsis zip unzip
    python3 nasm xz-utils debian-archive-keyring
)
[ $# -eq 0 ] || packages=("$@")
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    "${as_root[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
