#!/usr/bin/env bash
# Cross-builds the whole Windows program against a static Qt for Windows (built once into a cache by
# tools/build-qt-windows.sh), with its catalogues, installer and zip, and runs its tests under wine:
# window tests without a display, the program on a virtual display, and the installer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh cmake ninja-build g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 googletest \
    wine wine64 gettext nsis zip python3 xvfb xauth x11-utils imagemagick fonts-liberation qt6-translations-l10n
prefix=$(bash tools/build-qt-windows.sh | tail -n 1)
"$prefix/bin/qt-cmake" -S . -B build-windows-gui -G Ninja \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DVMC_BUILD_GUI=ON \
    -DCMAKE_BUILD_TYPE=Release
nice cmake --build build-windows-gui -j2
nice cmake --build build-windows-gui -j2 --target windows_installer windows_zip
# One at a time: wine programs started side by side with the installer's own wine session at times
# fail to start at all.
ctest --test-dir build-windows-gui --output-on-failure -j1
