#!/usr/bin/env bash
# Starts the real program on a virtual display in a folder with a start-up note, checks where its window
# opened and how large it is, and keeps a screenshot for a person to look at.
set -euo pipefail
program=$(realpath "$1")
shot=$(realpath -m "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'Start-up note, first line\r\nsecond line\r\n' > summary.txt

xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  set -euo pipefail
  "$0" & pid=$!
  for _ in $(seq 100); do
    id=$(xwininfo -root -tree | awk "/\"Vellmoor Movie Converter\"/ {print \$1; exit}")
    [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "${id:-}" ] || { echo "window did not open"; kill $pid; exit 1; }
  sleep 0.5
  info=$(xwininfo -id "$id")
  x=$(awk "/Absolute upper-left X/ {print \$4}" <<<"$info")
  y=$(awk "/Absolute upper-left Y/ {print \$4}" <<<"$info")
  w=$(awk "/Width:/ {print \$2}" <<<"$info")
  h=$(awk "/Height:/ {print \$2}" <<<"$info")
  echo "window at $x,$y size ${w}x$h"
  if command -v import >/dev/null; then import -window root "$1" || true; fi
  kill $pid; wait $pid || true
  [ "$x,$y,$w,$h" = "452,143,783,480" ] || { echo "expected 452,143 783x480"; exit 1; }
' "$program" "$shot"
