#!/usr/bin/env bash
# Runs accessibility_on_bus.py: a private session bus (which starts the accessibility bus on demand), a
# virtual display and a window manager, as a screen reader meets the window. Arguments: the window
# program and the fake encoder. Exit 77 (skipped) when a tool is missing.
set -euo pipefail
window=$(realpath "$1")
fake=$(realpath "$2")
script="$(dirname "$(realpath "$0")")/accessibility_on_bus.py"
# Debian's own Python, which has python3-pyatspi, whatever python3 comes first in PATH.
python=/usr/bin/python3
for tool in dbus-run-session xvfb-run openbox "$python"; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (tools/install-deps.sh)"; exit 77; }
done
"$python" -c 'import pyatspi' 2>/dev/null || { echo "python3-pyatspi is missing (tools/install-deps.sh)"; exit 77; }
[ -e /usr/libexec/at-spi-bus-launcher ] || { echo "at-spi2-core is missing (tools/install-deps.sh)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/out"
: > "$work/clip.mp4"
ln -s "$fake" "$work/ffmpeg.exe"
xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- bash -c '
  openbox & wm=$!
  sleep 1
  status=0
  "$0" "$@" || status=$?
  kill $wm 2>/dev/null || true
  exit $status
' "$python" "$script" "$window" "$work"
