#!/usr/bin/env bash
# Starts the real Windows program under wine on a virtual display, from a working folder whose name has
# a space, checks where its window opened and how large its inner area is, and keeps a screenshot.
#   window_under_wine.sh PROGRAM.exe SHOT.png
# With no window manager on the display, wine's X window is the inner area alone; a frame drawn around
# it would show as equal borders and a caption, whose sizes are printed. Exit code 77 (skipped) when a
# tool is missing.
set -euo pipefail
for tool in wine wineserver wineboot xvfb-run xwininfo; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
program=$(realpath "$1")
shot=$(realpath -m "$2")
scratch=$(mktemp -d)
export WINEPREFIX=$scratch/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
unset WAYLAND_DISPLAY
cleanup() {
    wineserver -k 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
work="$scratch/work folder"
mkdir -p "$work"
cd "$work"
printf 'Start-up note, first line\r\nsecond line\r\n' >summary.txt

xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  set -euo pipefail
  wineboot --init >/dev/null 2>&1
  # Without it, wine shows "Arial" in a serif face.
  wine reg add "HKCU\\Software\\Wine\\Fonts\\Replacements" /v Arial /d "Liberation Sans" /f >/dev/null 2>&1
  wineserver -w
  wine "$0" & pid=$!
  id=
  for _ in $(seq 300); do
    id=$(xwininfo -root -tree | awk "/\"Vellmoor Movie Converter\"/ {print \$1; exit}")
    [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || { echo "window did not open"; kill $pid; exit 1; }
  sleep 2
  info=$(xwininfo -id "$id")
  x=$(awk "/Absolute upper-left X/ {print \$4}" <<<"$info")
  y=$(awk "/Absolute upper-left Y/ {print \$4}" <<<"$info")
  w=$(awk "/Width:/ {print \$2}" <<<"$info")
  h=$(awk "/Height:/ {print \$2}" <<<"$info")
  echo "X window at $x,$y size ${w}x$h"
  if command -v import >/dev/null; then import -window root "$1" || true; fi
  wineserver -k || true
  wait $pid || true
  border=$(((w - 783) / 2))
  caption=$((h - 480 - border))
  echo "border $border, caption $caption: inner area at $((x + border)),$((y + caption)) size $((w - 2 * border))x$((h - caption - border))"
  [ "$((x + border)),$((y + caption)),$((w - 2 * border))" = "452,166,783" ] && [ "$caption" -ge 0 ] && [ "$border" -ge 0 ] ||
      { echo "expected the inner area at 452,166 size 783x480"; exit 1; }
' "$program" "$shot"
