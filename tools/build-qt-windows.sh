#!/usr/bin/env bash
# Builds a static Qt 6 for 64-bit Windows (mingw-w64) from Debian's own qt6-base source package, once,
# into a cache outside the clone, and prints the prefix as the last line of its output (on stdout; the
# build's own output goes to stderr):
#   prefix=$(bash tools/build-qt-windows.sh)
#   "$prefix/bin/qt-cmake" -S . -B build-win -G Ninja \
#       -DQT_CHAINLOAD_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake"
#   bash tools/build-qt-windows.sh --print-prefix   prints it only if already built, else fails
# The cache is $VMC_QT_WINDOWS_CACHE, or else ~/.cache/vellmoor-movie-converter/qt-windows. Each build
# lives in a folder named after the Qt version and a hash of everything that shapes it, so a changed
# configure line or toolchain builds afresh beside the old one. The build takes about 22 minutes on two
# cores.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=tools/third-party.sh
source "$repo/tools/third-party.sh"

print_only=$(third_party_print_only "$@") || exit 2

cache=${VMC_QT_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vellmoor-movie-converter/qt-windows}
toolchain_source=$repo/cmake/mingw-w64-x86_64.cmake

# The target Qt must be the very version of the host Qt whose tools (moc, rcc, uic) it builds with.
if [ $print_only = 0 ]; then
    bash "$repo/tools/install-deps.sh" dpkg-dev ninja-build cmake perl xz-utils debian-archive-keyring \
        g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 qt6-base-dev >&2
fi
host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null) ||
    { echo "qt6-base-dev is not installed, so no Qt for Windows is built" >&2; exit 1; }
qt_version=${host_version#*:}
qt_version=${qt_version%%[+~-]*}

options=(
    -release -static -qt-host-path /usr
    -nomake examples -nomake tests -nomake benchmarks
    -no-feature-network -no-feature-sql -no-feature-printsupport -no-feature-concurrent -no-feature-xml
    -no-dbus -no-opengl -no-feature-vulkan -no-feature-androiddeployqt -no-feature-windeployqt
    -no-pkg-config -no-icu -no-glib -no-zstd
    -qt-zlib -qt-pcre -qt-libpng -no-libjpeg -qt-harfbuzz -qt-freetype -qt-doubleconversion
    -no-pch
    # Debian's tarball lacks src/3rdparty/wintab, which tablet events need.
    -no-feature-tabletevent
    # Without DirectWrite 3 beside Direct2D off, every program fails to link.
    -no-direct2d -no-feature-directwrite3
)
cmake_options=(-G Ninja -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)

hash=$( { printf '%s\n' "$host_version" "${options[@]}" -- "${cmake_options[@]}"; cat "$toolchain_source"; } |
    sha256sum | cut -c1-12)
key=$qt_version-$hash
top=$cache/$key
prefix=$top/prefix
stamp=$top/complete

built() { [ -f "$stamp" ] && [ -x "$prefix/bin/qt-cmake" ]; }
third_party_cache_lock "$cache" "$key" "$prefix" "$print_only" built

echo "Building static Qt $host_version for x86_64-w64-mingw32 into $prefix" >&2
started=$(date +%s)
# Everything from here on at the lowest priority: tests run beside it.
renice -n 19 -p $$ >/dev/null
rm -rf "$top"  # whatever an interrupted run left
work=$top/work
mkdir -p "$work/build" "$prefix"
# The prefix remembers its toolchain; a copy keeps it working when this clone moves or goes.
cp "$toolchain_source" "$top/toolchain.cmake"
debian_source_fetch "$work" "$work/download" "qt6-base=$host_version"
# Unpacking applies Debian's patches. apt has checked the files against the signed index already. Beside
# the .dsc, the tarball is not copied.
src=$work/download/src
dpkg-source --no-check -x "$work"/download/qt6-base_*.dsc "$src" >&2

cd "$work/build"
"$src/configure" -prefix "$prefix" "${options[@]}" -- \
    "${cmake_options[@]}" -DCMAKE_TOOLCHAIN_FILE="$top/toolchain.cmake" >&2
cmake --build . --parallel 2 >&2
cmake --install . >&2
cd "$top"
rm -rf "$work"
printf 'Qt %s, built %s in %d min\n' "$host_version" "$(date -u +%FT%TZ)" $((($(date +%s) - started) / 60)) \
    >"$stamp"
cat "$stamp" >&2
echo "$prefix"
