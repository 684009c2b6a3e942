#!/usr/bin/env bash
# Cross-builds the whole Windows program against a static Qt for Windows (built once into a cache by
# tools/build-qt-windows.sh), with its catalogues, installer and zip, and runs its tests under wine:
# window tests without a display, the program on a virtual display, and the installer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh cmake ninja-build g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 googletest \
    wine wine64 gettext nsis zip python3 xvfb xauth x11-utils imagemagick fonts-liberation qt6-translations-l10n
VMC_QT_WINDOWS_PREFIX=$(bash tools/build-qt-windows.sh | tail -n 1)
export VMC_QT_WINDOWS_PREFIX  # the windows-gui preset's toolchain lives there
cmake --preset windows-gui
nice cmake --build --preset windows-gui -j2
nice cmake --build --preset windows-gui -j2 --target windows_installer windows_zip
# One at a time: wine programs started side by side with the installer's own wine session at times
# fail to start at all.
ctest --preset windows-gui -j1
