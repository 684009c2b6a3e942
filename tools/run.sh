#!/usr/bin/env bash
# Builds the program and starts it in ./run, a folder where it finds the encoder as ffmpeg.exe.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target vellmoor-movie-converter vmc_translations
mkdir -p run
ln -sfn "$(command -v ffmpeg)" run/ffmpeg.exe
cd run
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: showing the window on a virtual one (xvfb-run)."
    exec xvfb-run -a ../build/src/app/vellmoor-movie-converter "$@"
fi
exec ../build/src/app/vellmoor-movie-converter "$@"
