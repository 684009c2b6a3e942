#!/usr/bin/env bash
# Cross-builds the core and the Windows side of the platform layer with mingw-w64 and runs their tests
# under wine, in a wine prefix inside the build folder. Installs what is missing from Debian's packages.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh cmake make g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 googletest wine wine64
cmake --preset windows
cmake --build --preset windows -j"$(nproc)"
ctest --preset windows -j"$(nproc)"
