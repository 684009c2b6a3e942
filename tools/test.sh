#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
bash tools/check-format.sh
# The builds are the presets in CMakePresets.json: every warning there is an error.
cmake --preset dev
cmake --build --preset dev -j"$(nproc)"
ctest --preset dev -j"$(nproc)"
bash tools/test-windows.sh
bash tools/test-sanitizers.sh
bash tools/fuzz.sh --replay
bash tools/test-windows-gui.sh
