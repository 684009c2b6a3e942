#!/usr/bin/env bash
# Starts the real program on a virtual display, from a working folder whose name has a space and that
# holds a start-up note, checks where its window opened and how large it is, and keeps a screenshot for
# a person to look at.
#   window_on_display.sh [--wine] PROGRAM SHOT.png
# With --wine, PROGRAM is the Windows program, run under wine in a prefix of its own. With no window
# manager on the display, wine's X window is the inner area alone; a frame drawn around it would show as
# equal borders and a caption, whose sizes are printed. Exit code 77 (skipped) when a tool is missing.
set -euo pipefail
wine=
if [ "${1:-}" = --wine ]; then
    wine=1
    shift
fi
program=$(realpath "$1")
shot=$(realpath -m "$2")
if [ -n "$wine" ]; then
    # shellcheck source=tests/windows/wine_prefix.sh
    . "$(dirname "$0")/../windows/wine_prefix.sh" xvfb-run xwininfo
else
    for tool in xvfb-run xwininfo; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
    done
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
fi
work="$scratch/work folder"
mkdir -p "$work"
cd "$work"
printf 'Start-up note, first line\r\nsecond line\r\n' >summary.txt
export program shot wine

xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  set -euo pipefail
  if [ -n "$wine" ]; then
    wineboot --init >/dev/null 2>&1
    # Without it, wine shows "Arial" in a serif face.
    wine reg add "HKCU\\Software\\Wine\\Fonts\\Replacements" /v Arial /d "Liberation Sans" /f >/dev/null 2>&1
    wineserver -w
    wine "$program" & pid=$!
    # Wine starts slowly on a busy machine; this waits for the window, it measures nothing.
    tries=1200 settle=2
  else
    "$program" & pid=$!
    tries=100 settle=0.5
  fi
  id=
  for _ in $(seq $tries); do
    id=$(xwininfo -root -tree | awk "/\"Vellmoor Movie Converter\"/ {print \$1; exit}")
    [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || { echo "window did not open"; kill $pid; exit 1; }
  sleep $settle
  info=$(xwininfo -id "$id")
  x=$(awk "/Absolute upper-left X/ {print \$4}" <<<"$info")
  y=$(awk "/Absolute upper-left Y/ {print \$4}" <<<"$info")
  w=$(awk "/Width:/ {print \$2}" <<<"$info")
  h=$(awk "/Height:/ {print \$2}" <<<"$info")
  echo "X window at $x,$y size ${w}x$h"
  if command -v import >/dev/null; then import -window root "$shot" || true; fi
  if [ -n "$wine" ]; then wineserver -k || true; else kill $pid; fi
  wait $pid || true
  if [ -z "$wine" ]; then
    [ "$x,$y,$w,$h" = "452,143,783,480" ] || { echo "expected 452,143 783x480"; exit 1; }
    exit 0
  fi
  border=$(((w - 783) / 2))
  caption=$((h - 480 - border))
  echo "border $border, caption $caption: inner area at $((x + border)),$((y + caption)) size $((w - 2 * border))x$((h - caption - border))"
  [ "$((x + border)),$((y + caption)),$((w - 2 * border))" = "452,166,783" ] && [ "$caption" -ge 0 ] && [ "$border" -ge 0 ] ||
      { echo "expected the inner area at 452,166 size 783x480"; exit 1; }
'
