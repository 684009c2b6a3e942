#!/usr/bin/env bash
# Cross-builds the whole Windows program against a static Qt for Windows, with its catalogues, and its
# installer and zip with the ffmpeg.exe they ship (both built once into caches by
# tools/build-qt-windows.sh and tools/build-ffmpeg-windows.sh), and runs its tests under wine: the core's
# and the window's tests without a display, the program on a virtual display, with a stand-in encoder
# and with the shipped one, and the installer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh cmake ninja-build g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 googletest \
    wine wine64 gettext nsis zip unzip python3 xvfb xauth x11-utils imagemagick fonts-liberation \
    qt6-translations-l10n ffmpeg
VMC_QT_WINDOWS_PREFIX=$(bash tools/build-qt-windows.sh | tail -n 1)
VMC_FFMPEG_WINDOWS_DIR=$(bash tools/build-ffmpeg-windows.sh | tail -n 1)
# The windows-gui preset's toolchain lives in the one, the ffmpeg.exe the packages ship in the other.
export VMC_QT_WINDOWS_PREFIX VMC_FFMPEG_WINDOWS_DIR
cmake --preset windows-gui
nice cmake --build --preset windows-gui -j2
nice cmake --build --preset windows-gui -j2 --target windows_installer windows_zip
# One at a time: wine programs started side by side with the installer's own wine session at times
# fail to start at all.
ctest --preset windows-gui -j1
